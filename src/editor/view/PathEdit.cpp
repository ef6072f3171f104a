/*
 * A line edit with a browse button. The button runs the replaceable chooser, starting at
 * dialogStart(). The directory variant picks that start by walking up from InitialDir to a folder
 * that exists.
 */
#include "editor/view/PathEdit.h"
#include "editor/view/FileDialogs.h"
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace vantrel {

PathEdit::PathEdit(QWidget *parent) : QWidget(parent)
{
    m_edit = new QLineEdit(this);
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("…"));
    // The button takes no focus, so Tab moves only through the text, and the focus proxy passes
    // focus given to the widget on to the line edit.
    m_button->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &PathEdit::textChanged);
    connect(m_button, &QToolButton::clicked, this, &PathEdit::browse);
}

QString PathEdit::text() const { return m_edit->text(); }

void PathEdit::setText(const QString &text) { m_edit->setText(text); }

void PathEdit::browse()
{
    const QString chosen = chooser(dialogStart());
    // The dialog returns paths with '/'; they are shown with the platform's separators.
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
        for (QDir folder(QDir::fromNativeSeparators(InitialDir.trimmed())); folder.isAbsolute();
             folder.setPath(QFileInfo(folder.absolutePath()).path())) {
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

} // namespace vantrel
