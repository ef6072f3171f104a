#include "app/Application.h"
#include "app/MainForm.h"
#include "base/DescriptorLimit.h"
#include "base/StateFolder.h"
#include "base/Translations.h"
#include <QDir>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    vantrel::raiseDescriptorLimit();
    vantrel::Application app(argc, argv);
    vantrel::loadQtTranslations();
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    // The database, the ini file and the LOG folder live beside the executable,
    // or in the user's data folder when the program is installed.
    const QString folder = vantrel::stateFolder(exe.absolutePath());
    const QString ini = QDir(folder).filePath(exe.completeBaseName() + QStringLiteral(".ini"));
    vantrel::TMainForm window(folder, ini);
    window.show();
    return app.exec();
}
