#include "base/Translations.h"
#include "base/StateFolder.h"
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace vantrel {

bool loadQtTranslations(const QString &exeFolder)
{
    // An installed program brings its own copy, so that it speaks Hungarian
    // where Qt's translations are not installed.
    const QString own = installedDataFolder(
        exeFolder.isEmpty() ? QCoreApplication::applicationDirPath() : exeFolder);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QString name = QStringLiteral("qtbase_hu");
    if ((own.isEmpty()
         || !translator->load(name, QDir(own).filePath(QStringLiteral("translations"))))
        && !translator->load(name, folder)) {
        delete translator;
        qWarning("Qt's Hungarian texts (qtbase_hu.qm) were not found in %s",
                 qPrintable(QDir::toNativeSeparators(folder)));
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace vantrel
