/*
 * Checks when an executable counts as installed and where its state then lives, through
 * installedDataFolder, stateFolder, userDataFolder and loadQtTranslations. The user's data folder
 * is pointed into one temporary folder before any case runs. Each layout row builds its own small
 * tree there and asks both lookups about one folder of it. An installed folder gives share/vantrel
 * beside its parent and a state folder under the user's data folder, made on demand. Any other
 * folder gives no data folder, its own path as state folder, and nothing is made. The translation
 * case runs last because the translator it loads stays installed.
 */
#include "base/StateFolder.h"
#include "base/Translations.h"
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;

// Which executables count as installed, and where each kind keeps its state.
class TestStateFolder : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The path exported as XDG_DATA_HOME; nothing here creates it, so whether it exists shows
    // whether the code under test made it.
    QString m_dataHome;

    // A fresh tree below the temporary folder for each case.
    QString tree(const QStringList &folders, const QStringList &files)
    {
        // The row's data tag names the root, so every row gets a tree of its own and earlier rows
        // cannot satisfy a later one.
        const QString root = m_dir.filePath(QTest::currentDataTag());
        for (const QString &folder : folders)
            QDir().mkpath(QDir(root).filePath(folder));
        for (const QString &file : files) {
            QFile f(QDir(root).filePath(file));
            // Opening for writing is enough to create the empty file; a failure stops the whole
            // run through qFatal rather than failing one row.
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(f.fileName()));
        }
        return root;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The user's data folder, where nothing is made until an installed
        // program asks for it.
        m_dataHome = m_dir.filePath(QStringLiteral("data-home"));
        // Set before any case, so every lookup of the user's data folder in this process resolves
        // inside the temporary folder and never touches the real home.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
    }

    void layouts_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("exeFolder");
        QTest::addColumn<bool>("installed");
        // Turns Latin-1 literals into a QStringList so each row fits on a line.
        const auto list = [](std::initializer_list<const char *> items) {
            QStringList out;
            for (const char *item : items)
                out << QString::fromLatin1(item);
            return out;
        };
        QTest::newRow("installed")
            << list({"usr/bin", "usr/share/vantrel"}) << QStringList() << "usr/bin" << true;
        // The folder is named through sbin, a parent step and a dot, yet the expected data folder
        // is still the plain usr/share/vantrel, so the path must be resolved before the check.
        QTest::newRow("installed, named through other folders")
            << list({"usr/bin", "usr/sbin", "usr/share/vantrel"}) << QStringList()
            << "usr/sbin/../bin/." << true;
        QTest::newRow("a build") << list({"build/src", "build/share/vantrel"}) << QStringList()
                                 << "build/src" << false;
        QTest::newRow("a bin folder without the data folder")
            << list({"opt/tools/bin", "opt/tools/share"}) << QStringList() << "opt/tools/bin"
            << false;
        QTest::newRow("another program's data folder")
            << list({"usr/bin", "usr/share/vantrel-other"}) << QStringList() << "usr/bin" << false;
        // A regular file named vantrel does not count; the data folder has to be a directory.
        QTest::newRow("a file where the data folder would be")
            << list({"usr/bin", "usr/share"}) << list({"usr/share/vantrel"}) << "usr/bin" << false;
        QTest::newRow("beside the data folder, but not in bin")
            << list({"usr/libexec", "usr/share/vantrel"}) << QStringList() << "usr/libexec"
            << false;
        // share/vantrel inside bin rather than beside it, which is not the installed shape.
        QTest::newRow("the data folder beside bin, not above it")
            << list({"usr/bin/share/vantrel"}) << QStringList() << "usr/bin" << false;
    }

    void layouts()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QFETCH(QString, exeFolder);
        QFETCH(bool, installed);
        // Emptied before each row so that the check in the not-installed branch sees only what
        // this row's lookups made.
        QDir(m_dataHome).removeRecursively();
        const QString root = tree(folders, files);
        const QString exe = QDir(root).filePath(exeFolder);
        const QString data = installedDataFolder(exe);
        const QString state = stateFolder(exe);
        if (installed) {
            QCOMPARE(data, QDir(root).filePath(QStringLiteral("usr/share/vantrel")));
            QCOMPARE(state, QDir(m_dataHome).filePath(QStringLiteral("Vantrel")));
            QVERIFY2(QFileInfo(state).isDir(), "the user's data folder is made when missing");
        } else {
            QCOMPARE(data, QString());
            // Not installed: the state folder is the executable's folder exactly as it was passed
            // in.
            QCOMPARE(state, exe);
            QVERIFY2(!QFileInfo::exists(m_dataHome), "nothing is made in the user's data folder");
        }
    }

    // The window and the command line tool run under different application
    // names and still name one folder.
    void oneFolderWhateverTheName()
    {
        // Saved and restored afterwards, so later cases see the application name they started
        // with.
        const QString name = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QStringLiteral("vantrel-cli"));
        const QString cli = userDataFolder();
        QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
        const QString program = userDataFolder();
        QCoreApplication::setApplicationName(name);
        QCOMPARE(cli, program);
        // Both names resolve to data-home/Vantrel, so the command line tool's own name does not
        // move the folder.
        QCOMPARE(program, QDir(m_dataHome).filePath(QStringLiteral("Vantrel")));
    }

    // An installed program speaks with the texts installed with it, before
    // Qt's own. Its copy here is the German one, to tell the two apart; the
    // translator stays installed, so this goes last.
    void installedTranslationsFirst()
    {
        // Qt's own translation folder, which holds both the German and the Hungarian qtbase files
        // that the check needs.
        const QString qt = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        const QString german = QDir(qt).filePath(QStringLiteral("qtbase_de.qm"));
        QVERIFY2(
            QFile::exists(german)
                && QFile::exists(QDir(qt).filePath(QStringLiteral("qtbase_hu.qm"))),
            "Qt's translations are missing: scripts/setup-deps installs qt6-translations-l10n");
        const QString root = m_dir.filePath(QStringLiteral("translated"));
        const QString own = root + QStringLiteral("/usr/share/vantrel/translations");
        QVERIFY(QDir().mkpath(own) && QDir().mkpath(root + QStringLiteral("/usr/bin")));
        // The German file goes in under the Hungarian name, so a German "Cancel" can only come
        // from the program's own copy, which was therefore loaded ahead of Qt's.
        QVERIFY(QFile::copy(german, own + QStringLiteral("/qtbase_hu.qm")));
        // Takes the bin folder; the translations are looked for under share/vantrel beside its
        // parent.
        QVERIFY(loadQtTranslations(root + QStringLiteral("/usr/bin")));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
                 QStringLiteral("Abbrechen"));
    }
};

// A core application with no GUI, enough for paths and translators.
QTEST_GUILESS_MAIN(TestStateFolder)
#include "test_state_folder.moc"
