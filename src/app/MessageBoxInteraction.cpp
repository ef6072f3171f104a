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

void MessageBoxInteraction::inform(const QString &text)
{
    QMessageBox::information(m_parent, QApplication::applicationDisplayName(), visible(text));
}

UserInteraction::Button MessageBoxInteraction::ask(const QString &text, const QString &caption, int buttons,
                                                   Button defaultButton)
{
    QMessageBox::StandardButtons sb;
    if (buttons & Ok) sb |= QMessageBox::Ok;
    if (buttons & Yes) sb |= QMessageBox::Yes;
    if (buttons & No) sb |= QMessageBox::No;
    if (buttons & Cancel) sb |= QMessageBox::Cancel;
    auto toStandard = [](Button b) {
        switch (b) {
        case Yes: return QMessageBox::Yes;
        case No: return QMessageBox::No;
        case Cancel: return QMessageBox::Cancel;
        default: return QMessageBox::Ok;
        }
    };
    const auto answer = QMessageBox::question(m_parent, caption.isEmpty() ? QApplication::applicationDisplayName() : caption,
                                              visible(text), sb, toStandard(defaultButton));
    switch (answer) {
    case QMessageBox::Yes: return Yes;
    case QMessageBox::No: return No;
    case QMessageBox::Cancel: return Cancel;
    default: return Ok;
    }
}

} // namespace vantrel
