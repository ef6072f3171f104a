/*
 * Runs Qt's own file dialogs with entry types and modification dates written here instead of by
 * the platform or the system locale. Each public chooser sets up a local QFileDialog for a folder,
 * a file to open or a file to save and hands it to run(). run() installs the type names and the
 * date proxy, sizes the window, shows it modally and returns the first selected path, or an empty
 * text.
 */
#include "editor/view/FileDialogs.h"
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QTreeView>

namespace vantrel {

namespace {

// Qt's translation has no entry types; the dialog's other texts it has.
class HungarianTypes : public QFileIconProvider {
public:
    QString type(const QFileInfo &info) const override
    {
        // Drives are checked before folders, as a root also counts as a directory.
        if (info.isRoot())
            return QStringLiteral("Meghajtó");
        if (info.isDir())
            return QStringLiteral("Mappa");
        const QString suffix = info.suffix();
        // An entry without a suffix is a plain file; a suffix of "log" gives "log fájl".
        return suffix.isEmpty() ? QStringLiteral("Fájl") : suffix + QStringLiteral(" fájl");
    }
};

// The file system model writes modification times in the system's locale
// (month names in English on an English system): they are written here as
// the window writes dates.
class WindowDates : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Column 3 of QFileSystemModel is the modification time; other columns and roles pass
        // through unchanged.
        if (role == Qt::DisplayRole && index.column() == 3)
            if (const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel()))
                return files->lastModified(mapToSource(index))
                    .toString(QStringLiteral("yyyy.MM.dd. HH:mm"));
        return QIdentityProxyModel::data(index, role);
    }
};

QString run(QFileDialog &dialog)
{
    HungarianTypes types;
    // The icon provider and proxy model act only on Qt's own dialog, so the native one is switched
    // off first.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&types);
    dialog.setProxyModel(new WindowDates(&dialog));
    dialog.resize(860, 480);
    if (auto *details = dialog.findChild<QTreeView *>())
        details->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Cancelling and accepting with nothing selected both give an empty text.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString chooseFolder(QWidget *parent, const QString &start)
{
    QFileDialog dialog(parent, QString(), start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return run(dialog);
}

QString chooseFileToOpen(QWidget *parent, const QString &start, const QString &filter)
{
    QFileDialog dialog(parent, QString(), start, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return run(dialog);
}

QString chooseFileToSave(QWidget *parent, const QString &caption, const QString &filter,
                         QString *selectedFilter, const QString &start)
{
    QFileDialog dialog(parent, caption, start, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QString chosen = run(dialog);
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return chosen;
}

} // namespace vantrel
