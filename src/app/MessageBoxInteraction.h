#pragma once
#include "base/UserInteraction.h"

class QWidget;

namespace vantrel {

// Message boxes over the main window, captioned with the program's title.
class MessageBoxInteraction : public UserInteraction {
public:
    explicit MessageBoxInteraction(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    void inform(const QString &text) override;
    using UserInteraction::ask;
    Button ask(const Question &question) override;

private:
    QWidget *m_parent;
};

} // namespace vantrel
