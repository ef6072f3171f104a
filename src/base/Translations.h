#pragma once

namespace vantrel {

// Installs Qt's own Hungarian texts (standard buttons, file dialogs, network
// errors) into the running application, whatever the system's locale: the
// program speaks Hungarian only. Returns false, with a warning, when Qt's
// translation file is missing.
bool loadQtTranslations();

} // namespace vantrel
