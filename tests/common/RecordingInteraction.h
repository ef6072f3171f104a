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
    Button ask(const Question &question) override
    {
        messages << question.text;
        questions << question;
        return answers.isEmpty() ? question.defaultButton : answers.takeFirst();
    }
    QStringList messages;
    QList<Question> questions;
    QList<Button> answers;
};

} // namespace vantrel
