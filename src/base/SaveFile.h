#pragma once
#include <QString>
#include <functional>

class QIODevice;

namespace vantrel {

// Writes a file whole or not at all: into a temporary file beside it that is
// renamed into place only when every write and the final flush succeeded, so
// a failure (a full disk, a folder that cannot take the file) leaves what was
// there before. `write` fills the device and returns why it could not (empty
// when it did). Returns why the file was not saved, empty when it was.
QString saveFile(const QString &path, const std::function<QString(QIODevice &)> &write);

} // namespace vantrel
