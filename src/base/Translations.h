#pragma once
#include <QString>

namespace vantrel {

// Installs Qt's own Hungarian texts (standard buttons, file dialogs, network
// errors) into the running application, whatever the system's locale: the
// program speaks Hungarian only. Returns false, with a warning, when Qt's
// translation file is missing. An installed program (see StateFolder.h)
// loads the copy installed with it first. exeFolder is the running
// executable's folder when empty.
bool loadQtTranslations(const QString &exeFolder = QString());

} // namespace vantrel
