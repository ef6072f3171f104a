#pragma once
#include <QString>

class QWidget;

namespace vantrel {

// Qt's own file dialogs, in the window's language throughout: Qt's
// Hungarian translation gives their texts, the type of an entry ("Mappa",
// "dat fájl") and its modification time ("2024.05.01. 12:30") come from
// here, and the detail view's columns fit their contents. Each returns the chosen path, or an empty
// text when cancelled.
QString chooseFolder(QWidget *parent, const QString &start);
QString chooseFileToOpen(QWidget *parent, const QString &start, const QString &filter);
// selectedFilter receives the filter the user had chosen; start is the
// folder, or the folder and name, the dialog opens with.
QString chooseFileToSave(QWidget *parent, const QString &caption, const QString &filter,
                         QString *selectedFilter, const QString &start = QString());

} // namespace vantrel
