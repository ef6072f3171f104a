#pragma once
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

namespace vantrel {

class FieldLink;
class DataSource;

// A text box with a browse button: the platform's directory or file name
// edit. textChanged() fires on typing, on a dialog's choice and on setText().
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
    bool eventFilter(QObject *watched, QEvent *event) override;
    virtual QString dialogStart() const { return text(); }
    virtual void focusLeft() {}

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

// Directory picker bound to one field: shows the field of the current record
// and writes every change of its text back, also a value it has just taken
// over from the field (which puts the table into editing). A folder typed or
// chosen becomes its initial folder, as a record's folder does.
class TDbDirectoryEdit : public DirectoryEdit {
    Q_OBJECT
public:
    explicit TDbDirectoryEdit(QWidget *Aowner = nullptr);
    ~TDbDirectoryEdit() override;
    QString DataField() const;
    void setDataField(const QString &name);
    vantrel::DataSource *DataSource() const;
    void setDataSource(vantrel::DataSource *source);
    FieldLink *dataLink() const { return FDataLink; }
    void Change();

protected:
    void focusLeft() override;

private:
    void DataChange();
    FieldLink *FDataLink;
    bool FAllowChange = true;
};

// File picker bound to one field: takes over the field's value and writes
// the file name back only when it differs from the field.
class TDbFilenameEdit : public FilenameEdit {
    Q_OBJECT
public:
    explicit TDbFilenameEdit(QWidget *Aowner = nullptr);
    ~TDbFilenameEdit() override;
    QString DataField() const;
    void setDataField(const QString &name);
    vantrel::DataSource *DataSource() const;
    void setDataSource(vantrel::DataSource *source);
    FieldLink *dataLink() const { return FDataLink; }
    void Change();

protected:
    void focusLeft() override;

private:
    void DataChange();
    FieldLink *FDataLink;
    bool FAllowChange = true;
};

} // namespace vantrel
