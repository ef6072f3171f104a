#include "UserInteraction.h"
#include <cstdio>

namespace vantrel {

void StderrInteraction::inform(const QString &text)
{
    ++count;
    QString shown = prefix + text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stderr, "%s\n", shown.toLocal8Bit().constData());
    std::fflush(stderr);
}

UserInteraction::Button StderrInteraction::ask(const Question &question)
{
    inform(question.text);
    return question.defaultButton;
}

} // namespace vantrel
