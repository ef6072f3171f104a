#include "editor/view/PathEdit.h"
#include "editor/view/FileDialogs.h"
#include "db/DataLink.h"
#include <QEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QToolButton>

namespace vantrel {

PathEdit::PathEdit(QWidget *parent) : QWidget(parent)
{
    m_edit = new QLineEdit(this);
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("…"));
    m_button->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textChanged, this, &PathEdit::textChanged);
    connect(m_button, &QToolButton::clicked, this, &PathEdit::browse);
}

QString PathEdit::text() const { return m_edit->text(); }

void PathEdit::setText(const QString &text) { m_edit->setText(text); }

bool PathEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::FocusOut)
        focusLeft();
    return QWidget::eventFilter(watched, event);
}

void PathEdit::browse()
{
    const QString chosen = chooser(dialogStart());
    if (!chosen.isEmpty())
        setText(QDir::toNativeSeparators(chosen));
}

DirectoryEdit::DirectoryEdit(QWidget *parent) : PathEdit(parent)
{
    chooser = [this](const QString &start) { return chooseFolder(this, start); };
}

QString DirectoryEdit::dialogStart() const
{
    if (!InitialDir.trimmed().isEmpty()) {
        // A relative path would be taken from the working folder: only a full one counts.
        for (QDir folder(QDir::fromNativeSeparators(InitialDir.trimmed()));
             folder.isAbsolute(); folder.setPath(QFileInfo(folder.absolutePath()).path())) {
            if (folder.exists())
                return folder.absolutePath();
            if (folder.isRoot())
                break;
        }
    }
    return QDir::homePath();
}

FilenameEdit::FilenameEdit(QWidget *parent) : PathEdit(parent)
{
    chooser = [this](const QString &start) { return chooseFileToOpen(this, start, Filter); };
}

TDbDirectoryEdit::TDbDirectoryEdit(QWidget *Aowner) : DirectoryEdit(Aowner), FDataLink(new FieldLink(this))
{
    connect(this, &PathEdit::textChanged, this, &TDbDirectoryEdit::Change);
    connect(FDataLink, &FieldLink::dataChanged, this, &TDbDirectoryEdit::DataChange);
}

TDbDirectoryEdit::~TDbDirectoryEdit() { disconnect(FDataLink, nullptr, this, nullptr); }

QString TDbDirectoryEdit::DataField() const { return FDataLink->fieldName(); }
void TDbDirectoryEdit::setDataField(const QString &name) { FDataLink->setFieldName(name); }
DataSource *TDbDirectoryEdit::DataSource() const { return FDataLink->dataSource(); }
void TDbDirectoryEdit::setDataSource(vantrel::DataSource *source) { FDataLink->setDataSource(source); }

void TDbDirectoryEdit::DataChange()
{
    if (!FDataLink->hasField() || !FAllowChange)
        return;
    setText(FDataLink->text());
    InitialDir = text();
}

void TDbDirectoryEdit::Change()
{
    InitialDir = text();
    const QScopedValueRollback<bool> writing(FAllowChange, false);
    if (FDataLink->hasField() && FDataLink->dataSource())
        FDataLink->write(text()); // every change, also one just taken over
}

void TDbDirectoryEdit::focusLeft()
{
    try {
        FDataLink->updateRecord();
    } catch (const std::exception &) {
        lineEdit()->setFocus(); // the failure is dropped; the user stays here
    }
}

TDbFilenameEdit::TDbFilenameEdit(QWidget *Aowner) : FilenameEdit(Aowner), FDataLink(new FieldLink(this))
{
    connect(this, &PathEdit::textChanged, this, &TDbFilenameEdit::Change);
    connect(FDataLink, &FieldLink::dataChanged, this, &TDbFilenameEdit::DataChange);
}

TDbFilenameEdit::~TDbFilenameEdit() { disconnect(FDataLink, nullptr, this, nullptr); }

QString TDbFilenameEdit::DataField() const { return FDataLink->fieldName(); }
void TDbFilenameEdit::setDataField(const QString &name) { FDataLink->setFieldName(name); }
DataSource *TDbFilenameEdit::DataSource() const { return FDataLink->dataSource(); }
void TDbFilenameEdit::setDataSource(vantrel::DataSource *source) { FDataLink->setDataSource(source); }

void TDbFilenameEdit::DataChange()
{
    if (FDataLink->hasField() && FAllowChange)
        setFileName(FDataLink->text());
}

void TDbFilenameEdit::Change()
{
    const QScopedValueRollback<bool> writing(FAllowChange, false);
    if (FDataLink->hasField() && FDataLink->dataSource() && FDataLink->text() != FileName())
        FDataLink->write(FileName());
}

void TDbFilenameEdit::focusLeft()
{
    try {
        FDataLink->updateRecord();
    } catch (const std::exception &) {
        lineEdit()->setFocus();
    }
}

} // namespace vantrel
