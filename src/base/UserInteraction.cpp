#include "UserInteraction.h"
#include <cstdio>

namespace vantrel {

void StderrInteraction::inform(const QString &text)
{
    ++count;
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Every line says whose it is, so that lines of messages printed at
    // once can be told apart.
    if (!prefix.isEmpty())
        shown = prefix + shown.replace(QLatin1Char('\n'), QLatin1Char('\n') + prefix);
    std::fprintf(stderr, "%s\n", shown.toLocal8Bit().constData());
    std::fflush(stderr);
}

UserInteraction::Button StderrInteraction::ask(const Question &question)
{
    inform(question.text);
    return question.defaultButton;
}

} // namespace vantrel
