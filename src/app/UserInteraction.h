#pragma once
#include <QString>
#include <QStringList>

namespace vantrel {

// How logic talks to the user. The program shows message boxes, the tests
// record and answer as scripted, the command-line tool prints to stderr.
class UserInteraction {
public:
    enum Button { Ok = 0x1, Yes = 0x2, No = 0x4, Cancel = 0x8 };
    virtual ~UserInteraction() = default;
    // A modal message with one OK button.
    virtual void inform(const QString &text) = 0;
    // A question; returns the button chosen.
    virtual Button ask(const QString &text, const QString &caption, int buttons, Button defaultButton) = 0;
};

// Prints every message on standard error and answers questions with their
// default button.
class StderrInteraction : public UserInteraction {
public:
    void inform(const QString &text) override;
    Button ask(const QString &text, const QString &caption, int buttons, Button defaultButton) override;
    int count = 0; // messages printed so far
};

// Keeps every message; answers questions from a script, then with the default.
class RecordingInteraction : public UserInteraction {
public:
    void inform(const QString &text) override { messages << text; }
    Button ask(const QString &text, const QString &, int, Button defaultButton) override
    {
        messages << text;
        return answers.isEmpty() ? defaultButton : answers.takeFirst();
    }
    QStringList messages;
    QList<Button> answers;
};

} // namespace vantrel
