#pragma once
#include "base/UserInteraction.h"

class QWidget;

namespace vantrel {

// Message boxes over the window the user works in: the open modal form (the
// record editor stays on top, so a box under the main window could hide
// behind it), else the main window. Captioned with the program's title.
class MessageBoxInteraction : public UserInteraction {
public:
    explicit MessageBoxInteraction(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    void inform(const QString &text) override;
    void warn(const QString &text) override;
    using UserInteraction::ask;
    Button ask(const Question &question) override;

private:
    QWidget *owner() const;
    QWidget *m_parent;
};

} // namespace vantrel
