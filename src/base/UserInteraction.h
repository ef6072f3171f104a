#pragma once
#include <QString>
#include <QStringList>

namespace vantrel {

// How logic talks to the user. The program shows message boxes, the tests
// record and answer as scripted, the command-line tool prints to stderr.
class UserInteraction {
public:
    enum Button { Ok = 0x1, Yes = 0x2, No = 0x4, Cancel = 0x8 };
    enum class Icon { None, Information, Confirmation, Warning, Error };
    // Whose window a question is modal to: the program's active window, or
    // none (a free-standing box, as the record commands ask).
    enum class Owner { ActiveWindow, None };

    struct Question {
        QString text;
        QString caption; // empty = the program's title
        int buttons = Ok;
        Button defaultButton = Ok;
        Icon icon = Icon::None;
        Owner owner = Owner::ActiveWindow;
    };

    virtual ~UserInteraction() = default;
    // A modal message with one OK button.
    virtual void inform(const QString &text) = 0;
    // The same for a failure the user should not take for a plain notice:
    // the program shows it with a warning icon.
    virtual void warn(const QString &text) { inform(text); }
    // A question; returns the button chosen.
    virtual Button ask(const Question &question) = 0;
    Button ask(const QString &text, const QString &caption, int buttons, Button defaultButton)
    {
        return ask(Question{text, caption, buttons, defaultButton});
    }
};

// Prints every message on standard error and answers questions with their
// default button.
class StderrInteraction : public UserInteraction {
public:
    using UserInteraction::ask;
    void inform(const QString &text) override;
    Button ask(const Question &question) override;
    int count = 0;  // messages printed since it was last set
    QString prefix; // put before every line of every message (whose it is)
};

} // namespace vantrel
