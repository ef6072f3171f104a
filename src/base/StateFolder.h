#pragma once
#include <QString>

namespace vantrel {

// Where the program and vantrel-cli keep their database, ini file and LOG
// folder. A program run from its own folder (a build, a copied folder) keeps
// them beside itself, so that folder is all there is to move or back up. An
// installed program sits in a folder named "bin" beside "../share/vantrel",
// which it cannot write and which many users share: it keeps them in the
// user's data folder instead, the same for the window and the command line
// tool, so both work on one database.

// The program's installed data folder (its translations), bin/../share/vantrel,
// when exeFolder is an installed program's folder; empty otherwise.
QString installedDataFolder(const QString &exeFolder);

// The user's data folder of the program: the XDG data folder's "Vantrel",
// whatever name the executable runs under.
QString userDataFolder();

// The folder of the state of a program whose executable is in exeFolder:
// the user's data folder when installed (made when missing), exeFolder
// otherwise.
QString stateFolder(const QString &exeFolder);

// The same for the running executable.
QString stateFolder();

} // namespace vantrel
