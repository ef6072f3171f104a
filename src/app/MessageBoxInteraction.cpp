/*
 * Shows the UserInteraction messages as Qt message boxes. inform and warn open a standard box,
 * while ask builds a box from a Question's icon, caption, text and button flags and maps the
 * pressed standard button back to a Button. Each box's parent is the active modal widget when
 * there is one, else the window given at construction. Every text has its carriage returns turned
 * into line feeds first.
 */
#include "MessageBoxInteraction.h"
#include <QApplication>
#include <QMessageBox>

namespace vantrel {

static QString visible(QString text)
{
    // Messages carry carriage returns as line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QWidget *MessageBoxInteraction::owner() const
{
    QWidget *modal = QApplication::activeModalWidget();
    return modal ? modal : m_parent;
}

void MessageBoxInteraction::inform(const QString &text)
{
    QMessageBox::information(owner(), QApplication::applicationDisplayName(), visible(text));
}

void MessageBoxInteraction::warn(const QString &text)
{
    QMessageBox::warning(owner(), QApplication::applicationDisplayName(), visible(text));
}

static QMessageBox::Icon toIcon(UserInteraction::Icon icon)
{
    switch (icon) {
    case UserInteraction::Icon::Information: return QMessageBox::Information;
    case UserInteraction::Icon::Confirmation: return QMessageBox::Question;
    case UserInteraction::Icon::Warning: return QMessageBox::Warning;
    case UserInteraction::Icon::Error: return QMessageBox::Critical;
    case UserInteraction::Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

UserInteraction::Button MessageBoxInteraction::ask(const Question &q)
{
    const QString caption =
        q.caption.isEmpty() ? QApplication::applicationDisplayName() : q.caption;
    QMessageBox box(toIcon(q.icon), caption, visible(q.text), QMessageBox::NoButton,
                    q.owner == Owner::None ? nullptr : owner());
    const std::pair<Button, QMessageBox::StandardButton> map[] = {{Ok, QMessageBox::Ok},
                                                                  {Yes, QMessageBox::Yes},
                                                                  {No, QMessageBox::No},
                                                                  {Cancel, QMessageBox::Cancel}};
    for (const auto &[ours, standard] : map) {
        if (!(q.buttons & ours))
            continue;
        box.addButton(standard);
        // Only a button that is also in q.buttons can become the default.
        if (ours == q.defaultButton)
            box.setDefaultButton(standard);
    }
    switch (box.exec()) {
    case QMessageBox::Yes: return Yes;
    case QMessageBox::No: return No;
    case QMessageBox::Cancel: return Cancel;
    // Ok, and any result that is not Yes, No or Cancel, comes back as Ok.
    default: return Ok;
    }
}

} // namespace vantrel
