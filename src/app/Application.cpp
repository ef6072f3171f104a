#include "Application.h"
#include "app/MessageBoxInteraction.h"
#include "base/StepGuard.h"

namespace vantrel {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event)
{
    // A failed handler still took the event: it goes to no one else.
    bool handled = true;
    guardedStep([this](const QString &text, bool) { showError(text); }, {}, true,
                [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void Application::showError(const QString &text)
{
    if (m_ui) {
        m_ui->inform(text);
        return;
    }
    MessageBoxInteraction boxes(activeWindow());
    boxes.inform(text);
}

} // namespace vantrel
