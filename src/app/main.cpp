#include "app/Application.h"
#include "app/MainForm.h"
#include "base/DescriptorLimit.h"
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
    // The database, the ini file and the LOG folder live beside the executable.
    const QString folder = exe.absolutePath();
    const QString ini = QDir(folder).filePath(exe.completeBaseName() + QStringLiteral(".ini"));
    vantrel::TMainForm window(folder, ini);
    window.show();
    return app.exec();
}
