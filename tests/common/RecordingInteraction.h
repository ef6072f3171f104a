#pragma once
#include "base/UserInteraction.h"
#include <QList>
#include <QStringList>

namespace vantrel {

// Keeps every message and question; answers questions from a script, then
// with the default button.
class RecordingInteraction : public UserInteraction {
public:
    using UserInteraction::ask;
    void inform(const QString &text) override { messages << text; }
    // Kept among the messages too, in their order.
    void warn(const QString &text) override
    {
        messages << text;
        warnings << text;
    }
    Button ask(const Question &question) override
    {
        messages << question.text;
        questions << question;
        return answers.isEmpty() ? question.defaultButton : answers.takeFirst();
    }
    QStringList messages;
    QStringList warnings;
    QList<Question> questions;
    QList<Button> answers;
};

} // namespace vantrel
