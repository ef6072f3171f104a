#pragma once
#include <QApplication>

namespace vantrel {

class UserInteraction;

// The program's application object. An error that escapes a handler ends
// here instead of in Qt's event loop: its message is shown, and the program
// goes on with the next event.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    // Where escaped errors are shown; by default a message box over the
    // active window.
    void setInteraction(UserInteraction *ui) { m_ui = ui; }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void showError(const QString &text);

    UserInteraction *m_ui = nullptr;
};

} // namespace vantrel
