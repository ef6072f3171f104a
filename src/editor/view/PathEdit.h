#pragma once
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

namespace vantrel {

// A text box with a browse button: the platform's directory or file name
// edit. textChanged() fires on typing, on a dialog's choice and on setText().
// bindField() (FieldEditors.h) binds one to a field.
class PathEdit : public QWidget {
    Q_OBJECT
public:
    explicit PathEdit(QWidget *parent = nullptr);
    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *browseButton() const { return m_button; }
    // Asks the user for a path, starting from the given one; empty = cancelled.
    // Replaceable, so the dialog can be answered without a screen.
    std::function<QString(const QString &start)> chooser;

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    virtual QString dialogStart() const { return text(); }

private:
    void browse();
    QLineEdit *m_edit;
    QToolButton *m_button;
};

// The directory edit: its folder dialog starts in InitialDir, or in the
// nearest folder above it that exists, else in the user's home; never in
// the program's working folder.
class DirectoryEdit : public PathEdit {
    Q_OBJECT
public:
    explicit DirectoryEdit(QWidget *parent = nullptr);
    QString InitialDir;

protected:
    QString dialogStart() const override;
};

// The file name edit: its file dialog offers the files that Filter matches.
class FilenameEdit : public PathEdit {
    Q_OBJECT
public:
    explicit FilenameEdit(QWidget *parent = nullptr);
    QString FileName() const { return text(); }
    void setFileName(const QString &name) { setText(name); }
    QString Filter;
};

} // namespace vantrel
