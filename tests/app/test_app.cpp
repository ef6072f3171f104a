/*
 * Qt Test suite that drives the program end to end. Pure helpers are checked through data-driven
 * rows: version text, window fitting and file stamps. The main window TMainForm is shown and
 * driven through its buttons, grid and record editor, with RecordingInteraction standing in for
 * message boxes and answering questions from its queue. The vantrel-cli tool, named by the
 * VANTREL_CLI environment variable, is run as a child process on temporary databases, sometimes
 * alongside a Workspace or a raw QSqlDatabase that opens the same file. main builds the program's
 * own Application, so that the test on escaped errors exercises its real error handling.
 */
#include "app/Application.h"
#include "app/DownloadTab.h"
#include "app/MainForm.h"
#include "app/MessageBoxInteraction.h"
#include "base/FolderLock.h"
#include "base/Translations.h"
#include "base/Version.h"
#include "base/WindowFit.h"
#include "common/LogFiles.h"
#include "common/RecordingInteraction.h"
#include "common/Servers.h"
#include "common/WriteLock.h"
#include "db/Tables.h"
#include "download/FleetDownload.h"
#include "editor/view/TorzsEdit.h"
#include "workspace/Workspace.h"
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <stdexcept>

using namespace vantrel;

// dir is shared by the test functions that do not make their own folder. The ini file that
// mainWindowStartsOnDownloadTab writes lives there.
class TestApp : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private Q_SLOTS:
    // Each row gives the four version parts and the text expected from them. For example, 2, 0,
    // 15, 3 gives "v2.0.15 build 3": the first three parts are joined by dots and the fourth
    // follows "build".
    void versionText_data()
    {
        QTest::addColumn<QList<int>>("v");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.1.1.1") << QList<int>{1, 1, 1, 1} << "v1.1.1 build 1";
        QTest::newRow("2.0.15.3") << QList<int>{2, 0, 15, 3} << "v2.0.15 build 3";
    }
    void versionText()
    {
        QFETCH(QList<int>, v);
        QFETCH(QString, text);
        QCOMPARE(FormatVersionText(v[0], v[1], v[2], v[3]), text);
    }

    // The window's 1469 x 715 where the screen's available area holds it,
    // frame included; else the largest that fits, at the area's corner.
    void windowFitsTheScreen_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QRect>("placed");
        // 1469 x 715 is the window's wanted client size at the origin. It fits a full HD area
        // unchanged.
        const QRect usual(0, 0, 1469, 715);
        QTest::newRow("full HD") << QRect(0, 0, 1920, 1040) << usual << QMargins() << usual;
        QTest::newRow("full HD, a frame") << QRect(0, 0, 1920, 1040) << QRect(4, 30, 1469, 715)
                                          << QMargins(4, 30, 4, 4) << QRect(4, 30, 1469, 715);
        // Worked case: the area is 1366 wide and 740 tall from y 28. The width left for the client
        // is 1366 - 4 - 4 = 1358 and the height is 740 - 30 - 4 = 706. The client starts at x 0 +
        // 4 and y 28 + 30 = 58.
        QTest::newRow("1366x768, a panel at the top, a frame")
            << QRect(0, 28, 1366, 740) << QRect(4, 30, 1469, 715) << QMargins(4, 30, 4, 4)
            << QRect(4, 58, 1358, 706);
        // Only the width overflows here, so the height stays 715 and the width is clipped to 1280.
        QTest::newRow("1280x800") << QRect(0, 0, 1280, 800) << usual << QMargins()
                                  << QRect(0, 0, 1280, 715);
        QTest::newRow("a second screen on the left")
            << QRect(-1280, 0, 1280, 1024) << usual << QMargins() << QRect(-1280, 0, 1280, 715);
        // A kept size that fits but would overflow is moved rather than shrunk. 1000 + 900 exceeds
        // 1600, so x becomes 1600 - 900 = 700. 500 + 600 exceeds 900, so y becomes 300.
        QTest::newRow("kept from a larger screen: moved in")
            << QRect(0, 0, 1600, 900) << QRect(1000, 500, 900, 600) << QMargins()
            << QRect(700, 300, 900, 600);
        // x -2000 lies left of the area, so the window moves to the area's left edge plus the
        // frame's left margin of 1. y 100 already fits and is kept.
        QTest::newRow("kept on a screen gone: moved in")
            << QRect(0, 0, 1920, 1080) << QRect(-2000, 100, 800, 600) << QMargins(1, 20, 1, 1)
            << QRect(1, 100, 800, 600);
    }
    void windowFitsTheScreen()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, wanted);
        QFETCH(QMargins, frame);
        QFETCH(QRect, placed);
        QCOMPARE(fitWindow(available, wanted, frame), placed);
    }

    // The stamp is written in UTC and only the date and time parts are compared. GetFileDate must
    // therefore give the UTC wall time without turning it into local time. A missing file gives an
    // invalid QDateTime.
    void fileDateIsUtcWithoutConversion()
    {
        const QString path = dir.filePath(QStringLiteral("stamp"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QDateTime when(QDate(2021, 7, 14), QTime(22, 30, 5), Qt::UTC);
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
        f.close();
        const QDateTime got = GetFileDate(path);
        QCOMPARE(got.date(), when.date());
        QCOMPARE(got.time(), when.time());
        QVERIFY(!GetFileDate(dir.filePath(QStringLiteral("missing"))).isValid());
        // The build date text must be four-digit year, month and day separated by dots, then hours
        // and minutes.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d$"))
                    .match(GetBuildDateText())
                    .hasMatch());
    }

    void mainWindowStartsOnDownloadTab()
    {
        const QString ini = dir.filePath(QStringLiteral("vantrel.ini"));
        {
            // The window lives in an inner scope so that closing and destroying it writes the ini
            // file before a second window reads it.
            TMainForm w(dir.path(), ini);
            QCOMPARE(w.windowTitle(), QStringLiteral("Grafikon"));
            QCOMPARE(w.Pages->count(), 4);
            QCOMPARE(w.Pages->tabText(0), QStringLiteral("Adat letöltés"));
            QCOMPARE(w.Pages->tabText(1), QStringLiteral("Grafikonok"));
            QCOMPARE(w.Pages->tabText(2), QStringLiteral("Állapot"));
            QCOMPARE(w.Pages->tabText(3), QStringLiteral("Névjegy"));
            QCOMPARE(w.Pages->currentWidget()->objectName(), QStringLiteral("DownloadTab"));
            QCOMPARE(w.Pages->widget(3)->objectName(), QStringLiteral("cxTabSheet1"));
            QStringList captions;
            for (const char *name : {"AddGrafikonBtn", "EditGrafikonBtn", "DelGrafikonBtn",
                                     "DownloadBtn", "ToGrafikonBtn"})
                captions << w.findChild<QToolButton *>(QString::fromLatin1(name))->text();
            QCOMPARE(captions, (QStringList{"Hozzáad", "Módosít", "Töröl",
                                            "        Letölt            ", "Grafikonba"}));
            QCOMPARE(w.findChild<QLabel *>(QStringLiteral("Version"))->text(), GetVersionText());
            QCOMPARE(w.findChild<QLabel *>(QStringLiteral("ProductName"))->text(),
                     QStringLiteral("VANTREL"));

            // Activation is triggered by showing the window, so QTRY_VERIFY spins the event loop
            // until it has run.
            w.show();
            QTRY_VERIFY(w.core().activated());
            QVERIFY(w.core().LoadTableT().isOpen());
            // The extension lookup list gets its four rows during activation, whether or not a
            // connection row exists.
            QCOMPARE(w.core().ExtensionT().recordCount(), 4);
            auto *grid = w.findChild<QTableView *>(QStringLiteral("LoadGrid"));
            // Column 0 holds the id, which the grid keeps hidden.
            QVERIFY(grid->isColumnHidden(0));
            QVERIFY(!grid->isColumnHidden(1));

            // Moving to another connection record empties the progress list.
            for (int i = 0; i < 2; ++i) {
                w.core().LoadTableT().append();
                w.core().LoadTableT().post();
            }
            w.ListBox1->addItem(QStringLiteral("line"));
            // The two appended rows give the table a record to move to. Moving empties the list
            // box, so rows shown belong to one connection only.
            w.core().LoadTableT().first();
            QCOMPARE(w.ListBox1->count(), 0);
            // The size and position set here are saved on close. The second window must come back
            // at 900 x 600.
            w.resize(900, 600);
            w.move(40, 30);
            w.close();
        }
        QVERIFY(QFile::exists(ini));
        TMainForm again(dir.path(), ini);
        QCOMPARE(again.size(), QSize(900, 600));
    }

    // Application catches an exception that escapes a slot and passes its what() text to the
    // interaction instead of ending the program.
    void escapedErrorIsShownAndProgramGoesOn()
    {
        auto *app = qobject_cast<Application *>(QCoreApplication::instance());
        QVERIFY(app);
        RecordingInteraction ui;
        app->setInteraction(&ui);
        // From a slot of a widget's event, delivered directly.
        QPushButton button;
        int clicks = 0;
        connect(&button, &QPushButton::clicked, &button, [&clicks] {
            if (++clicks == 1)
                throw std::runtime_error("Hibás érték");
        });
        QTest::mouseClick(&button, Qt::LeftButton);
        // The first click throws and its message is recorded. The second click still reaches the
        // slot, which proves the button and its connection survived.
        QCOMPARE(ui.messages, QStringList{QStringLiteral("Hibás érték")});
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        // From a timer handler inside the event loop, which then goes on.
        bool later = false;
        // Both timers are queued on the same loop. The second one running proves the loop went on
        // after the first threw.
        QTimer::singleShot(0, &button, [] { throw std::logic_error("Nincs adat"); });
        QTimer::singleShot(0, &button, [&later] { later = true; });
        QTRY_VERIFY(later);
        QCOMPARE(ui.messages,
                 (QStringList{QStringLiteral("Hibás érték"), QStringLiteral("Nincs adat")}));
        // The recording interaction dies with this function, so the application is detached from
        // it before returning.
        app->setInteraction(nullptr);
    }

    void qtOwnTextsAreHungarian()
    {
        const QString qm = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                               .filePath(QStringLiteral("qtbase_hu.qm"));
        // Without Qt's Hungarian catalogue the later comparisons could not pass, so the test names
        // the package that provides it.
        QVERIFY2(QFile::exists(qm),
                 qPrintable(qm
                            + QStringLiteral(" is missing: scripts/setup-deps installs "
                                             "qt6-translations-l10n")));
        QVERIFY(loadQtTranslations());

        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QStringList captions;
        // Mnemonic ampersands are removed so that only the visible captions are compared.
        for (auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
            captions << box.button(button)->text().remove(QLatin1Char('&'));
        QCOMPARE(captions, (QStringList{"Igen", "Nem", "Mégse"}));

        // A refused connection, as a download would report it.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
        closed.close();
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
        QCOMPARE(reply->errorString(), QStringLiteral("A kapcsolat visszautasítva"));
    }

    // The message box must take the open modal dialog as its parent, not the main widget that
    // MessageBoxInteraction was built with.
    void messageBelongsToTheOpenForm()
    {
        QWidget main;
        MessageBoxInteraction boxes(&main);
        QDialog form(&main);
        form.setWindowFlag(Qt::WindowStaysOnTopHint);
        QWidget *owner = nullptr;
        // The outer timer runs inside form.exec's loop. inform then blocks in the box's own modal
        // loop, where the inner timer finds the box, records its parent and accepts it, after
        // which the form is rejected so exec returns.
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    owner = box->parentWidget();
                    box->accept();
                }
            });
            boxes.inform(QStringLiteral("Nem adott meg egy szükséges adatot!"));
            form.reject();
        });
        form.exec();
        QCOMPARE(owner, &form);
    }

    void connectionRecordButtons()
    {
        QTemporaryDir folder;
        const QString ini = folder.filePath(QStringLiteral("vantrel.ini"));
        RecordingInteraction ui;
        // Runs `steps` on the record editor once it shows, and never leaves it open.
        const auto onEditor = [](std::function<void(TTorzsEdit *)> steps) {
            QTimer::singleShot(0, [steps] {
                auto *form = qobject_cast<TTorzsEdit *>(QApplication::activeModalWidget());
                if (form)
                    steps(form);
                if (QWidget *open = QApplication::activeModalWidget())
                    open->close();
            });
        };
        {
            TMainForm w(folder.path(), ini, &ui);
            w.show();
            QTRY_VERIFY(w.core().activated());
            Table &T = w.core().LoadTableT();
            auto *grid = w.findChild<QTableView *>(QStringLiteral("LoadGrid"));
            QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
            const auto click = [&w](const char *name) {
                w.findChild<QToolButton *>(QString::fromLatin1(name))->click();
            };
            // Each add opens the editor on a new record with the insert defaults already in place,
            // types a name and confirms. Two records result.
            for (const char *name : {"Kazan", "Puffer"}) {
                bool shown = false;
                onEditor([&](TTorzsEdit *form) {
                    shown = true;
                    QCOMPARE(form->windowTitle(), QStringLiteral("Új LoadTable adat"));
                    QCOMPARE(
                        form->findChild<QPlainTextEdit *>(QStringLiteral("URL"))->toPlainText(),
                        QStringLiteral("/services/ftp/removable/data/LOG/"));
                    QCOMPARE(
                        form->findChild<QComboBox *>(QStringLiteral("EXTENSION"))->currentText(),
                        QStringLiteral(".dat"));
                    QTest::keyClicks(form->findChild<QPlainTextEdit *>(QStringLiteral("NAME")),
                                     QString::fromLatin1(name));
                    form->OkBtn->click();
                });
                click("AddGrafikonBtn");
                QVERIFY(shown);
            }
            QCOMPARE(T.recordCount(), 2);

            // The buttons act on the grid's current row.
            grid->selectRow(0);
            bool shown = false;
            onEditor([&](TTorzsEdit *form) {
                shown = true;
                QCOMPARE(form->windowTitle(), QStringLiteral("Egy LoadTable adat"));
                QCOMPARE(form->findChild<QPlainTextEdit *>(QStringLiteral("NAME"))->toPlainText(),
                         QStringLiteral("Kazan"));
                // Escape leaves the editor without changes, and the table stays on row 0.
                QTest::keyClick(form, Qt::Key_Escape);
            });
            click("EditGrafikonBtn");
            QVERIFY(shown);
            QCOMPARE(T.recNo(), 0);
            // The queued answer decides the delete. No keeps both records; Yes removes Kazan,
            // leaving Puffer current.
            ui.answers = {UserInteraction::No};
            click("DelGrafikonBtn");
            QCOMPARE(T.recordCount(), 2);
            ui.answers = {UserInteraction::Yes};
            click("DelGrafikonBtn");
            QCOMPARE(T.recordCount(), 1);
            QCOMPARE(T.text(QStringLiteral("name")), QStringLiteral("Puffer"));
            QCOMPARE(ui.questions.last().caption, QStringLiteral("Record törlés!"));
            // The question names the record with a carriage-return line end.
            QVERIFY(ui.questions.last().text.contains(QStringLiteral("Kapcsolat neve: Kazan\r")));
            w.close();
        }
        // At the next start the grid shows its current row selected, without the id.
        TMainForm again(folder.path(), ini, &ui);
        again.show();
        QTRY_VERIFY(again.core().activated());
        auto *grid = again.findChild<QTableView *>(QStringLiteral("LoadGrid"));
        QCOMPARE(grid->currentIndex().row(), 0);
        QVERIFY(grid->selectionModel()->isRowSelected(0, {}));
        QVERIFY(grid->isColumnHidden(0));
        QCOMPARE((QList<int>{grid->columnWidth(1), grid->columnWidth(4), grid->columnWidth(5),
                             grid->columnWidth(6)}),
                 (QList<int>{165, 311, 50, 382}));
    }

    void connectionCommand()
    {
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        QVERIFY2(QFile::exists(cli), "VANTREL_CLI must name the built vantrel-cli");
        QTemporaryDir folder;
        const QString db = folder.filePath(QStringLiteral("sub/Vantrel.s3db"));
        QDir().mkpath(folder.filePath(QStringLiteral("sub")));
        // status is the exit code for a normal exit and -1 when the tool crashed, so a crash never
        // matches an expected code.
        struct Run {
            int status;
            QString out;
            QString err;
        };
        const auto run = [](const QString &program, const QStringList &args) {
            QProcess p;
            p.start(program, args);
            p.waitForFinished(60000);
            return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                       QString::fromUtf8(p.readAllStandardOutput()),
                       QString::fromUtf8(p.readAllStandardError())};
        };
        const auto connection = [&](QStringList args) {
            return run(cli, QStringList{QStringLiteral("connection")}
                                << args << QStringLiteral("--db") << db);
        };
        const QString header =
            QStringLiteral("name,IpAddress,Port,url,Extension,savepath,user,pin,cafile\n");

        // Status 2 marks a refused command. With no database, list and remove are refused and no
        // file is created.
        QCOMPARE(connection({"list"}).status, 2); // no database yet
        QCOMPARE(connection({"remove", "--name", "x"}).status, 2);
        QVERIFY(!QFile::exists(db));
        // Each of these is refused before the database is touched. The db file still does not
        // exist after all of them.
        const QList<QStringList> refused{
            {"add", "--name", "K", "--address", "10.0.0.1", "--port", "80"}, // no --save
            {"add", "--name", "K", "--address", "10.0.0.1", "--port", "80", "--save", "/s", "--foo",
             "1"},
            {"list", "--name", "K"},
            {"rename", "--name", "K"},
            // Values that make no start address, and a name of two lines.
            {"add", "--name", "K", "--address", "10.0.0.1", "--port", "0", "--save", "/s"},
            {"add", "--name", "K", "--address", "10.0.0.1", "--port", "http", "--save", "/s"},
            {"add", "--name", "K", "--address", "10.0.0.1/LOG", "--port", "80", "--save", "/s"},
            {"add", "--name", "K", "--address", "logger 01", "--port", "80", "--save", "/s"},
            {"add", "--name", "K\nL", "--address", "10.0.0.1", "--port", "80", "--save", "/s"},
        };
        for (const QStringList &args : refused) {
            const Run r = connection(args);
            QCOMPARE(r.status, 2);
            QVERIFY2(!r.err.isEmpty(), qPrintable(args.join(' ')));
        }
        QVERIFY(!QFile::exists(db));

        // The first add makes the database as the program's first start does.
        QCOMPARE(connection({"add", "--name", "Kazán, \"régi\"", "--address", "10.0.0.1", "--port",
                             "80", "--save", "/mnt/a b"})
                     .status,
                 0);
        QVERIFY(QFile::exists(db));
        QCOMPARE(connection({"add", "--name", "Puffer", "--address", "puffer.local", "--port",
                             "8080", "--save", "/srv/logs/puffer", "--url", "", "--ext", ".csv"})
                     .status,
                 0);
        // A second add of an existing name is refused with 2.
        const Run twice =
            connection({"add", "--name", "Puffer", "--address", "a", "--port", "1", "--save", "s"});
        QCOMPARE(twice.status, 2);
        // A name past the column's 50 characters is stored whole, so it is
        // found again: added once, removed by the name given.
        const QString longName = QStringLiteral("Kazánház ") + QString(51, QLatin1Char('k'));
        const QStringList addLong{"add",    "--name", longName, "--address", "10.0.0.2",
                                  "--port", "80",     "--save", "/s"};
        QCOMPARE(connection(addLong).status, 0);
        QCOMPARE(connection(addLong).status, 2);
        QVERIFY(connection({"list"}).out.contains(longName + ",10.0.0.2,"));
        QCOMPARE(connection({"remove", "--name", longName}).status, 0);
        // In the listing the quoted name has its inner quotes doubled, an empty --url is kept
        // empty and --ext sets the extension. The last two columns show "nem" for these
        // connections.
        QCOMPARE(connection({"list"}).out,
                 header
                     + "\"Kazán, "
                       "\"\"régi\"\"\",10.0.0.1,80,/services/ftp/removable/data/LOG/,.dat,/mnt/a "
                       "b,,nem,nem\n"
                       "Puffer,puffer.local,8080,,.csv,/srv/logs/puffer,,nem,nem\n");
        // Remove matches the whole name only, so a prefix of a stored name is refused.
        QCOMPARE(connection({"remove", "--name", "Kazán"}).status, 2); // only the exact name
        QCOMPARE(connection({"remove", "--name", "Kazán, \"régi\""}).status, 0);
        QCOMPARE(connection({"list"}).out,
                 header + "Puffer,puffer.local,8080,,.csv,/srv/logs/puffer,,nem,nem\n");
        QCOMPARE(connection({"remove", "--name", "Puffer"}).status, 0);
        QCOMPARE(connection({"list"}).out, header);
        {
            // A listing that cannot be written out is a failure, with its reason.
            QProcess full;
            full.setStandardOutputFile(QStringLiteral("/dev/full"));
            full.start(cli, {"connection", "list", "--db", db});
            QVERIFY(full.waitForFinished(60000));
            QCOMPARE(full.exitCode(), 1);
            QVERIFY(full.readAllStandardError().contains("a szabványos kimenet nem írható"));
        }

        // A relative save folder is stored absolute, against the folder the tool runs in.
        QProcess inFolder;
        inFolder.setWorkingDirectory(folder.path());
        inFolder.start(cli, {"connection", "add", "--name", "Helyi", "--address", "10.0.0.2",
                             "--port", "80", "--save", "naplok/./helyi", "--db", db});
        QVERIFY(inFolder.waitForFinished(60000));
        QCOMPARE(inFolder.exitCode(), 0);
        QCOMPARE(connection({"list"}).out,
                 header + "Helyi,10.0.0.2,80,/services/ftp/removable/data/LOG/,.dat,"
                     + QFileInfo(folder.path()).canonicalFilePath() + "/naplok/helyi,,nem,nem\n");
        QCOMPARE(connection({"remove", "--name", "Helyi"}).status, 0);

        // The program sees the same tables.
        {
            RecordingInteraction ui;
            Workspace core(folder.filePath(QStringLiteral("sub")), &ui);
            QStringList sent;
            core.ZConnection1().statementObserver = [&sent](const QString &s) { sent << s; };
            core.FormActivate();
            QCOMPARE(ui.messages, QStringList());
            QCOMPARE(sent, QStringList()); // nothing to create or add
            QVERIFY(core.LoadTableT().isOpen());
        }

        // Without --db the database beside the tool is used.
        const QString beside = folder.filePath(QStringLiteral("vantrel-cli"));
        QVERIFY(QFile::copy(cli, beside));
        QCOMPARE(run(beside, {"connection", "add", "--name", "Demo", "--address", "127.0.0.1",
                              "--port", "8000", "--save", "/tmp/demo"})
                     .status,
                 0);
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("Vantrel.s3db"))));
        QCOMPARE(run(beside, {"connection", "list"}).out,
                 header
                     + "Demo,127.0.0.1,8000,/services/ftp/removable/data/LOG/,.dat,/tmp/"
                       "demo,,nem,nem\n");
    }

    // A database that cannot be read is a failure with the database's
    // reason, not a name that was not found; what the start-up reports about
    // tables an older version made is shown, but the command still succeeds.
    void commandsOnDatabasesTheyCannotUseAsIs_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("database"); // "not a database", "locked" or "older"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        // A file of 4096 'x' bytes is not a database. Every command must fail with SQLite's own
        // reason rather than report a name that was not found.
        const QString garbage = QStringLiteral("not a database");
        for (const QStringList &args :
             QList<QStringList>{{"render", "--chart", "X", "--csv", "out.csv"},
                                {"generate", "--connection", "X"},
                                {"download", "--connection", "X"},
                                {"connection", "list"}})
            QTest::newRow(qPrintable(args.first() + QStringLiteral(", no database")))
                << args << garbage << 1 << QStringLiteral("file is not a database");
        // locked: another connection holds an exclusive transaction while the tool runs, so even
        // render fails with status 1.
        QTest::newRow("render, locked by another program")
            << QStringList{"render", "--chart", "X", "--csv", "out.csv"} << "locked" << 1
            << "database is locked";
        // older: a LoadTable with narrower columns exists before the program first starts. The
        // start-up report appears on stderr, yet the command exits 0.
        QTest::newRow("render, older table")
            << QStringList{"render", "--chart", "X", "--csv", "out.csv"} << "older" << 0
            << "ALTER COLUMN string-widestring Hiba> ";
        QTest::newRow("connection list, older table")
            << QStringList{"connection", "list"} << "older" << 0
            << "ALTER COLUMN string-widestring Hiba> ";
    }

    void commandsOnDatabasesTheyCannotUseAsIs()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, database);
        QFETCH(int, status);
        QFETCH(QString, reason);
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        QVERIFY2(QFile::exists(cli), "VANTREL_CLI must name the built vantrel-cli");
        QTemporaryDir folder;
        const QString db = folder.filePath(QStringLiteral("Vantrel.s3db"));
        // holder is declared outside the setup block so the other program's connection stays open,
        // and for "locked" keeps its lock, while the tool runs.
        QSqlDatabase holder; // the other program, for "locked"
        const QString holderName = QStringLiteral("other program");
        if (database == QLatin1String("not a database")) {
            QFile file(db);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        } else {
            {
                QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holderName);
                old.setDatabaseName(db);
                QVERIFY(old.open());
                // Only the "older" case creates the narrow table before the workspace first opens
                // the file.
                if (database == QLatin1String("older")) // its connection name was narrower
                    QVERIFY(QSqlQuery(old).exec(QStringLiteral(
                        "create table \"LoadTable\"(id integer primary key autoincrement, "
                        "name VARCHAR(40), IpAddress VARCHAR(20), Port VARCHAR(20), "
                        "url VARCHAR(250), Extension VARCHAR(10), savepath VARCHAR(250))")));
                old.close();
            }
            RecordingInteraction ui;
            // A workspace activates the database and stores chart X. render and the other commands
            // therefore find their objects, and any failure comes from the database state alone.
            Workspace core(folder.path(), &ui);
            core.FormActivate();
            QVERIFY(core.GrafikonT().isOpen());
            core.GrafikonT().append();
            core.GrafikonT().setValue(QStringLiteral("Grafikon"), QStringLiteral("X"));
            core.GrafikonT().post();
            // The closed connection is fetched again by name and reopened as the other program.
            holder = QSqlDatabase::database(holderName);
            QVERIFY(holder.open());
            if (database == QLatin1String("locked"))
                QVERIFY(QSqlQuery(holder).exec(QStringLiteral("begin exclusive")));
        }
        QProcess p;
        p.setWorkingDirectory(folder.path());
        p.start(cli, args + QStringList{"--db", db});
        QVERIFY(p.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QCOMPARE(p.exitCode(), status);
        // The reason must appear and the not-found message must not, which proves the tool reports
        // the database fault instead of treating it as a missing name.
        QVERIFY2(err.contains(reason) && !err.contains(QStringLiteral("nincs ilyen nevű")),
                 qPrintable(err));
        if (holder.isOpen())
            holder.close();
        // The handle is reset before removeDatabase so that no QSqlDatabase still refers to the
        // connection when it is removed.
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(holderName);
    }

    // A connection whose folder another download is writing into: "Letölt"
    // and "Grafikonba" say so and change nothing. Over the empty list the
    // connection's last run over every connection is shown, until the list
    // fills.
    void busyConnectionAndItsLastRun()
    {
        QTemporaryDir folder;
        const QString save = folder.filePath(QStringLiteral("save"));
        QVERIFY(QDir().mkpath(save));
        RecordingInteraction ui;
        TMainForm w(folder.path(), folder.filePath(QStringLiteral("vantrel.ini")), &ui);
        w.show();
        QTRY_VERIFY(w.core().activated());
        Table &T = w.core().LoadTableT();
        T.append();
        T.setValue(QStringLiteral("name"), QStringLiteral("A"));
        T.setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
        // freePort gives a port with no listener, so a download from A later fails to connect.
        T.setValue(QStringLiteral("Port"), QString::number(testserver::freePort()));
        T.setValue(QStringLiteral("savepath"), save);
        T.post();
        const QVariant id = T.value(QStringLiteral("id"));
        T.append();
        T.setValue(QStringLiteral("name"), QStringLiteral("B"));
        T.post();
        DeviceOutcome failed;
        failed.status = DeviceOutcome::Status::Failed;
        failed.counts = {2, 5, 1};
        failed.firstFailure = QStringLiteral("A kapcsolat visszautasítva");
        // A summary of a failed run is written into A's save folder. The label shows it while A is
        // current and its list is empty. The first two counts appear in the text as files
        // downloaded and files up to date.
        writeLastRun(save, id, failed, QDateTime(QDate(2026, 12, 1), QTime(3, 15)));
        T.first();
        auto *label = w.findChild<QLabel *>(QStringLiteral("LastRunLabel"));
        QVERIFY(label);
        QTRY_VERIFY(label->isVisible());
        QVERIFY2(label->text().startsWith(QStringLiteral(
                     "Utolsó összesített letöltés: 2026.12.01 03:15:00, hibás (2 fájl letöltve, "
                     "5 naprakész")),
                 qPrintable(label->text()));

        // Another lock on A's save folder makes both buttons report the busy message and change
        // nothing: the list stays empty, no chart is made and the label stays.
        FolderLock other;
        QCOMPARE(other.tryTake(save), FolderLock::Outcome::Taken);
        const auto click = [&w](const char *name) {
            w.findChild<QToolButton *>(QString::fromLatin1(name))->click();
        };
        click("DownloadBtn");
        click("ToGrafikonBtn");
        QCOMPARE(ui.messages, QStringList(2, Downloader::busyMessage(save)));
        QCOMPARE(w.ListBox1->count(), 0);
        QCOMPARE(w.core().GrafikonT().recordCount(), 0);
        QVERIFY(label->isVisible());

        other.release();
        ui.messages.clear();
        // With the lock released the download runs against the free port. It fills the list, which
        // hides the label, and ends with one message.
        click("DownloadBtn"); // nobody listens there: the list gets its lines and a message
        QCOMPARE(ui.messages.size(), 1);
        QVERIFY(w.ListBox1->count() > 0);
        QVERIFY(!label->isVisible());
    }

    // The download command's guards, with the tool bar disabled for the
    // whole command on every path.
    void downloadCommandGuardsAndToolBar()
    {
        QTemporaryDir folder;
        RecordingInteraction ui;
        TMainForm w(folder.path(), folder.filePath(QStringLiteral("vantrel.ini")), &ui);
        QList<bool> toolbar;
        // The filter records every change of the tool bar's enabled state, so the test can see
        // that each path disables it and then enables it once.
        struct Watch : QObject {
            QList<bool> *states;
            bool eventFilter(QObject *o, QEvent *e) override
            {
                if (e->type() == QEvent::EnabledChange)
                    *states << static_cast<QWidget *>(o)->isEnabled();
                return false;
            }
        } watch;
        watch.states = &toolbar;
        w.DownloadTab->ToolBar1->installEventFilter(&watch);
        const auto lines = [&w] {
            QStringList all;
            for (int i = 0; i < w.ListBox1->count(); ++i)
                all << w.ListBox1->item(i)->text();
            return all;
        };
        w.ListBox1->addItem(QStringLiteral("old"));
        // Before activation there is no connection. The old line is still removed, and the tool
        // bar goes off and on.
        w.DownloadBtnClick(); // not connected: the list is emptied, nothing else
        QCOMPARE(lines(), QStringList());
        QCOMPARE(toolbar, (QList<bool>{false, true}));
        w.core().FormActivate();
        w.DownloadBtnClick(); // no rows
        QCOMPARE(lines(), QStringList());
        Table &T = w.core().LoadTableT();
        T.append();
        T.setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
        T.setValue(QStringLiteral("Port"), QStringLiteral("1"));
        T.post();
        // The row has no save folder, so the download is refused with one message. The list's
        // second line still shows the start address, built from the row's address, port and the
        // default url set on insert.
        w.DownloadBtnClick(); // empty save folder
        QCOMPARE(ui.messages, QStringList{"A mentés útvonala nincs megadva."});
        QCOMPARE(lines().mid(1, 1), QStringList{"http://127.0.0.1:1" + kDefaultUrl + " -> "});
        w.DownloadTab->ToolBar1->removeEventFilter(&watch);
    }

    void downloadListBelongsToItsConnection()
    {
        QTemporaryDir folder;
        const auto writeFile = [](const QString &path) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            return testlog::writeFile(path,
                                      testlog::logBytes(true, {testlog::Record(1700000000, 1)}));
        };
        // A's folder gets six daily files and B's one, so A's download takes visibly longer than
        // B's.
        for (int day = 1; day <= 6; ++day)
            QVERIFY(writeFile(folder.filePath(
                QStringLiteral("device/A/TA/d2311%1.dat").arg(day, 2, 10, QLatin1Char('0')))));
        QVERIFY(writeFile(folder.filePath(QStringLiteral("device/B/TB/d231101.dat"))));
        // Slow files: A's download is still running when the user moves on.
        testserver::Server server;
        // --slow 0.3 delays each file, so A is still downloading when the test moves to B.
        QVERIFY2(server.start(testserver::Server::Fixture,
                              folder.filePath(QStringLiteral("device")), folder.path(),
                              {"--slow", "0.3"}),
                 qPrintable(server.error));
        RecordingInteraction ui;
        TMainForm w(folder.path(), folder.filePath(QStringLiteral("vantrel.ini")), &ui);
        w.show();
        QTRY_VERIFY(w.core().activated());
        Table &T = w.core().LoadTableT();
        for (const char *name : {"A", "B"}) {
            T.append();
            T.setValue(QStringLiteral("name"), QString::fromLatin1(name));
            T.setValue(QStringLiteral("IpAddress"), server.url());
            T.setValue(QStringLiteral("Port"), QString::number(server.port));
            T.setValue(QStringLiteral("url"),
                       QLatin1Char('/') + QLatin1String(name) + QLatin1Char('/'));
            T.setValue(QStringLiteral("savepath"), folder.filePath(QStringLiteral("save")));
            T.post();
        }
        const auto click = [&w](const char *name) {
            w.findChild<QToolButton *>(QString::fromLatin1(name))->click();
        };

        // The user moves to B while A's download runs; A's later lines stay in the list.
        T.first();
        // At the first line added to the list the handler disconnects itself and queues a move to
        // the last record, B, while A's download goes on.
        QMetaObject::Connection moveOn =
            connect(w.ListBox1->model(), &QAbstractItemModel::rowsInserted, &w, [&] {
                QObject::disconnect(moveOn);
                QTimer::singleShot(0, &w, [&T] { T.last(); });
            });
        click("DownloadBtn");
        QCOMPARE(T.text(QStringLiteral("name")), QStringLiteral("B"));
        QVERIFY(w.ListBox1->count() > 0);
        // The lines come from A's download, not B's, even though B is now current.
        QVERIFY(!w.ListBox1->item(0)->text().contains(QStringLiteral("/B/")));

        // "Grafikonba" on B downloads B's files and makes B's chart of them.
        click("ToGrafikonBtn");
        // Grafikonba acts on the current record, B: it downloads B's one file and makes chart B
        // with one line named TB, without any message.
        QCOMPARE(ui.messages, QStringList());
        QCOMPARE(w.core().GrafikonT().text(QStringLiteral("Grafikon")), QStringLiteral("B"));
        QCOMPARE(w.core().GrafikonLinesT().recordCount(), 1);
        QCOMPARE(w.core().GrafikonLinesT().text(QStringLiteral("ValueName")), QStringLiteral("TB"));

        // B edited and saved stays current: its list stays.
        const QStringList listed = [&w] {
            QStringList lines;
            for (int i = 0; i < w.ListBox1->count(); ++i)
                lines << w.ListBox1->item(i)->text();
            return lines;
        }();
        QVERIFY(listed.first().contains(QStringLiteral("/B/TB/")));
        // Editing B and confirming keeps B current, so its list is kept whole.
        bool edited = false;
        QTimer::singleShot(0, [&edited] {
            if (auto *form = qobject_cast<TTorzsEdit *>(QApplication::activeModalWidget())) {
                edited = true;
                form->OkBtn->click();
            }
            if (QWidget *open = QApplication::activeModalWidget())
                open->close();
        });
        click("EditGrafikonBtn");
        QVERIFY(edited);
        QCOMPARE(ui.messages, QStringList());
        QCOMPARE(w.ListBox1->count(), listed.size());
        // Moving to another record clears the list.
        T.first(); // another record: the list goes
        QCOMPARE(w.ListBox1->count(), 0);
        w.close();
    }

    void parallelAddsAddANameOnce()
    {
        const QString cli = qEnvironmentVariable("VANTREL_CLI");
        QTemporaryDir folder;
        const QString db = folder.filePath(QStringLiteral("Vantrel.s3db"));
        const auto add = [&](const QString &name) {
            return QStringList{"connection", "add", "--name", name, "--address", "10.0.0.1",
                               "--port",     "80",  "--save", "/s", "--db",      db};
        };
        // The first add creates the database, so the four adds below all meet an existing file.
        QProcess first;
        first.start(cli, add(QStringLiteral("Első")));
        QVERIFY(first.waitForFinished(60000) && first.exitCode() == 0);

        // The adds start while another program writes: each finds no
        // "Kazán" yet and waits to store it.
        QList<int> statuses;
        {
            // While the write lock is held, each of the four adds checks that "Kazán" is absent
            // and then waits to store it. The 2 s pause lets all four reach that point.
            testdb::WriteLock lock(db);
            QVERIFY2(lock.held(), qPrintable(lock.error));
            std::vector<std::unique_ptr<QProcess>> adds;
            for (int i = 0; i < 4; ++i) {
                adds.push_back(std::make_unique<QProcess>());
                adds.back()->start(cli, add(QStringLiteral("Kazán")));
            }
            QTest::qWait(2000);
            lock.release();
            for (const auto &p : adds) {
                QVERIFY(p->waitForFinished(60000));
                statuses << p->exitCode();
            }
        }
        // Sorted, the exit codes must be one success and three refusals, so the name check and the
        // insert act as one step per process.
        std::sort(statuses.begin(), statuses.end());
        QCOMPARE(statuses, (QList<int>{0, 2, 2, 2}));
        QProcess list;
        list.start(cli, {"connection", "list", "--db", db});
        QVERIFY(list.waitForFinished(60000));
        const QString listed = QString::fromUtf8(list.readAllStandardOutput());
        // The listing must hold exactly one line that starts with "Kazán,".
        QCOMPARE(listed.count(QStringLiteral("\nKazán,")), 1);
    }
};

// Application is built before any test runs, so exceptions escaping slots are handled by the
// program's own code. QTEST_SET_MAIN_SOURCE_PATH lets QFINDTESTDATA resolve paths relative to this
// source file.
int main(int argc, char *argv[])
{
    // The program's own application object, so that its error display is tested.
    Application app(argc, argv);
    TestApp test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_app.moc"
