#include "base/Translations.h"
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace vantrel {

bool loadQtTranslations()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_hu"), folder)) {
        delete translator;
        qWarning("Qt's Hungarian texts (qtbase_hu.qm) were not found in %s",
                 qPrintable(QDir::toNativeSeparators(folder)));
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace vantrel
