/*
 * Runs Qt Test cases that drive the main window's download tab from start to finish. Each case
 * writes a small device tree to disk and serves it with a local test server, or with nginx over
 * TLS. It then adds a connection row, clicks the tool buttons and checks the result: list lines
 * with their marks, the report label, the chart table, stored pins and secrets, and the warnings
 * and messages a RecordingInteraction collects instead of showing. Every case builds its own
 * temporary folder and TMainForm, and waits for core().activated() before it touches a table.
 * Modal dialogs block the button click that opens them, so a polling timer from answerDialogs
 * answers them.
 */
#include "app/AccessDialogs.h"
#include "app/DownloadTab.h"
#include "app/MainForm.h"
#include "common/DownloadFiles.h"
#include "common/LogFiles.h"
#include "common/RecordingInteraction.h"
#include "common/SecureServers.h"
#include "common/Servers.h"
#include "db/Tables.h"
#include "download/FleetDownload.h"
#include "editor/view/PathEdit.h"
#include "stores/AccessStore.h"
#include "usecases/DeviceAccess.h"
#include "workspace/Workspace.h"
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantrel;

namespace {

// A device of two variables, A/TA and B/TB, one day's log each.
bool writeDevice(const QString &root)
{
    // Each file holds one day's log with a single record. A failed write returns false at once, so
    // the caller's QVERIFY stops before any server is started.
    for (const char *file : {"A/TA/d231101.dat", "B/TB/d231101.dat"})
        if (!testfiles::writeFile(QDir(root).filePath(QString::fromLatin1(file)),
                                  testlog::logBytes(true, {testlog::Record(1698800000, 1)})))
            return false;
    return true;
}

// The port is stored as text and the address is always loopback. The cases read T.value("id")
// right after this call, so they count on the posted row staying current.
void addConnection(Table &T, const QString &name, quint16 port, const QString &save,
                   const QString &url = QStringLiteral("/"))
{
    T.append();
    T.setValue(QStringLiteral("name"), name);
    T.setValue(QStringLiteral("IpAddress"), QStringLiteral("127.0.0.1"));
    T.setValue(QStringLiteral("Port"), QString::number(port));
    T.setValue(QStringLiteral("url"), url);
    T.setValue(QStringLiteral("savepath"), save);
    T.post();
}

// A missing button name gives a null pointer here. The cases check results as soon as click()
// returns, so a download started by a button is expected to end inside the click.
void click(TMainForm &w, const QString &name) { w.findChild<QToolButton *>(name)->click(); }

// Each line of the list as "its text|its mark" (0: none), with the
// device's address written URL and the save folder SAVE.
QStringList markedLines(const QListWidget *list, quint16 port, const QString &save)
{
    // Lines are kept in list order, so QCOMPARE also checks the order of the lines.
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *item = list->item(i);
        // A plain int is compared, so an item without the role reads as 0, the same as no mark.
        const int mark = item->data(ListMarkRole).toInt();
        // A mark shows as an icon too, a line without one has none.
        if (item->icon().isNull() != (mark == 0))
            return {QStringLiteral("icon and mark differ on ") + item->text()};
        QString text = item->text();
        text.replace(QStringLiteral("http://127.0.0.1:") + QString::number(port),
                     QStringLiteral("URL"));
        // The list shows the save folder with native separators, backslashes on Windows, so the
        // same native form is replaced. A line then reads "URL/A/TA/d231101.dat ->
        // SAVE/A/TA/d231101.dat|0".
        text.replace(QDir::toNativeSeparators(save), QStringLiteral("SAVE"));
        out << text + QLatin1Char('|') + QString::number(mark);
    }
    return out;
}

// What another program does to the database: one statement through a
// connection of its own.
bool otherWrites(const QString &db, const QString &sql)
{
    // ok stays false if either opening the database or running the statement fails.
    bool ok = false;
    {
        // The handle lives in its own scope and is destroyed before removeDatabase. Removing a
        // connection that still has a live handle makes Qt warn. The "other" name keeps it apart
        // from the window's own connection.
        QSqlDatabase other =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(db);
        ok = other.open() && QSqlQuery(other).exec(sql);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    return ok;
}

// Rows are read in the table's current order, and the name column is looked up by name for each
// row.
QStringList names(const Table &T)
{
    QStringList out;
    for (int row = 0; row < T.recordCount(); ++row)
        out << T.valueAt(row, T.fieldIndex(QStringLiteral("name"))).toString();
    return out;
}

// Answers each modal dialog of type D the program shows, until the timer
// it returns is destroyed.
template<class D> std::unique_ptr<QTimer> answerDialogs(const std::function<void(D *)> &answer)
{
    // The 20 ms ticks are served by the nested event loop of the dialog's exec, which is running
    // inside the blocked click.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(20);
    QObject::connect(timer.get(), &QTimer::timeout, [answer] {
        // Only the top modal widget of type D is answered. Other dialogs are left open and would
        // block the test.
        if (auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget()))
            if (dialog->isVisible() && !dialog->property("answered").toBool()) {
                dialog->setProperty("answered", true);
                answer(dialog);
            }
    });
    // Destroying the returned timer stops the answering. The cases scope it in a block so later
    // dialogs get a fresh answerer.
    timer->start();
    return timer;
}

void press(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    // The button box must be named "Buttons" and must hold the requested button, or a null pointer
    // is dereferenced.
    dialog->findChild<QDialogButtonBox *>(QStringLiteral("Buttons"))->button(which)->click();
}

// The texts a dialog shows anywhere: its labels, boxes and check boxes.
QStringList shownTexts(const QWidget *dialog)
{
    QStringList out;
    for (const QLabel *l : dialog->findChildren<QLabel *>())
        out << l->text();
    for (const QLineEdit *e : dialog->findChildren<QLineEdit *>())
        out << e->displayText() << e->placeholderText(); // as it shows, dots for a password
    // QAbstractButton covers push, tool and check buttons, so check box captions are included.
    for (const QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
        out << b->text();
    return out;
}

QString tlsDevice(const secureserver::Pki &pki, const QString &leaf, const QString &root,
                  const QString &extra = {})
{
    // This builds an nginx server block that accepts TLS 1.3 only. %1 is the leaf's certificate
    // base path, with .pem and .key appended, and autoindex lists folders as a device would. The
    // optional extra directives go in %3, for example auth_basic with its user file.
    return QStringLiteral("server { listen 127.0.0.1:PORT ssl; ssl_protocols TLSv1.3;\n"
                          " ssl_certificate %1.pem; ssl_certificate_key %1.key;\n"
                          " root %2; autoindex on; %3 }")
        .arg(pki.file(leaf), root, extra);
}

void activate(QWidget &w)
{
    // sendEvent delivers the activation synchronously, so whatever the window does on activation
    // is finished when activate returns.
    QEvent activation(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &activation);
}

} // namespace

// Each private slot with a matching _data slot runs once per row that the _data slot adds.
class TestDownloadTab : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Failed downloads leave their marks beside the lines and their counts
    // beside the list; each failure comes with a warning icon, and
    // "Grafikonba" makes a chart only of a download that met a file.
    void failedDownloadsInTheWindow_data()
    {
        QTest::addColumn<bool>("serve");
        QTest::addColumn<QStringList>("serverArgs");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("warnings");
        QTest::addColumn<int>("charts");
        // This builds the expected line for one file in the form markedLines produces, as
        // "URL/path -> SAVE/path|mark".
        const auto file = [](const char *path, ListMark mark) {
            return QStringLiteral("URL/%1 -> SAVE/%1|%2").arg(QLatin1String(path)).arg(int(mark));
        };
        // A file that downloads without trouble carries no mark (0).
        const QString ta = file("A/TA/d231101.dat", ListMark(0));
        // These are the three lines every download is expected to end with, in this order,
        // whatever failed before them.
        const QStringList closing{"|0", "URL/ -> SAVE/|0", "Letöltés kész.|0"};
        // For a failed folder, the line is just its URL with the FolderFailed mark.
        const auto folder = [](const char *url) {
            return QLatin1String(url) + QStringLiteral("|%1").arg(int(ListMark::FolderFailed));
        };
        // Nothing listens on the port, so the root folder fails. The expected report counts no
        // lists and no files, with one warning and no chart.
        QTest::newRow("refused device")
            << false << QStringList() << 1 << QStringList{folder("URL/")} + closing
            << "Letöltés hibával zárult: 0 lista, 0 fájl letöltve, 0 naprakész, 1 hiba; 0 B" << 1
            << 0;
        // The server answers 404 for /B/. A's file still downloads, B's folder is marked failed,
        // and one chart is made from the file that was met.
        QTest::newRow("404 folder")
            << true << QStringList{"--fail404", "/B/"} << 1
            << QStringList{ta, folder("URL/B/")} + closing
            << "Letöltés hibával zárult: 3 lista, 1 fájl letöltve, 0 naprakész, 1 hiba;" << 1 << 1;
        // B's file is cut off mid-transfer, so only its line gets the Failed mark.
        QTest::newRow("a file cut short")
            << true << QStringList{"--cut", "/B/TB/d231101.dat"} << 1
            << QStringList{ta, file("B/TB/d231101.dat", ListMark::Failed)} + closing
            << "Letöltés hibával zárult: 5 lista, 1 fájl letöltve, 0 naprakész, 1 hiba;" << 1 << 1;
        // The second of two runs finds both files already present. Both are marked UpToDate, with
        // no warning, and the report starts "Letöltés kész" rather than the error wording.
        QTest::newRow("up to date, again")
            << true << QStringList() << 2
            << QStringList{file("A/TA/d231101.dat", ListMark::UpToDate),
                           file("B/TB/d231101.dat", ListMark::UpToDate)}
                   + closing
            << "Letöltés kész: 5 lista, 0 fájl letöltve, 2 naprakész, 0 hiba;" << 0 << 1;
    }
    void failedDownloadsInTheWindow()
    {
        QFETCH(bool, serve);
        QFETCH(QStringList, serverArgs);
        QFETCH(int, runs);
        QFETCH(QStringList, lines);
        QFETCH(QString, report);
        QFETCH(int, warnings);
        QFETCH(int, charts);
        QTemporaryDir folder;
        const QString device = folder.filePath(QStringLiteral("device"));
        QVERIFY(writeDevice(device));
        testserver::Server server;
        // Without a server, a free port stands in, so the connection points at a port where
        // nothing accepts.
        quint16 port = testserver::freePort();
        if (serve) {
            QVERIFY2(server.start(testserver::Server::Fixture, device, folder.path(), serverArgs),
                     qPrintable(server.error));
            // When the server runs, it reports the port it actually bound, and that port replaces
            // the free one.
            port = server.port;
        }
        RecordingInteraction ui;
        TMainForm w(folder.path(), folder.filePath(QStringLiteral("vantrel.ini")), &ui);
        w.show();
        // The tables exist only once the window is activated, so the test waits for that before
        // adding the row.
        QTRY_VERIFY(w.core().activated());
        addConnection(w.core().LoadTableT(), QStringLiteral("Kazán"), port,
                      folder.filePath(QStringLiteral("save")));
        for (int i = 0; i < runs; ++i)
            click(w, QStringLiteral("DownloadBtn"));

        const QString save = folder.filePath(QStringLiteral("save"));
        QCOMPARE(markedLines(w.ListBox1, port, save), lines);
        // Only the start of the report is compared, so the tail after the counts is not checked,
        // except where a row spells it out.
        QVERIFY2(w.DownloadTab->DownloadReport->text().startsWith(report),
                 qPrintable(w.DownloadTab->DownloadReport->text()));
        QVERIFY(w.DownloadTab->DownloadReport->isVisible());
        // Each failed item adds one warning. The count comes from the row: zero for the up-to-date
        // run.
        QCOMPARE(ui.warnings.size(), warnings);
        for (const QString &warning : ui.warnings)
            QVERIFY2(warning.startsWith(QStringLiteral("A fájlt nem sikerült letölteni. ")),
                     qPrintable(warning));
        // Once the download has ended, the stop button must be off again.
        QVERIFY(!w.DownloadTab->StopBtn->isEnabled());

        // Messages from the download are cleared so that only what the chart button says is
        // checked.
        ui.messages.clear();
        click(w, QStringLiteral("ToGrafikonBtn"));
        QCOMPARE(w.core().GrafikonT().recordCount(), charts);
        // With no chart, a message must explain why. A row that made a chart has no message
        // checked here.
        if (charts == 0)
            QCOMPARE(ui.messages,
                     QStringList{"A letöltés hibával zárult, és egyetlen fájlt sem talált, ezért "
                                 "a grafikon nem készült el, és nem is változott: Kazán"});
        w.close();
    }

    // The stop button, while a file is on its way, ends the download as
    // closing the window does: no staged or cut file, the folder's lock
    // gone, no chart. The list still gets its closing lines.
    void stopEndsTheTransfers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Letölt") << QStringLiteral("DownloadBtn");
        QTest::newRow("Grafikonba") << QStringLiteral("ToGrafikonBtn");
    }
    void stopEndsTheTransfers()
    {
        QFETCH(QString, button);
        QTemporaryDir folder;
        const QString device = folder.filePath(QStringLiteral("device"));
        QVERIFY(writeDevice(device));
        testserver::Server server;
        // The server holds B's file open without finishing it, so the download is still running
        // when the watch timer fires.
        QVERIFY2(server.start(testserver::Server::Fixture, device, folder.path(),
                              {"--stall", "/B/TB/d231101.dat"}),
                 qPrintable(server.error));
        RecordingInteraction ui;
        TMainForm w(folder.path(), folder.filePath(QStringLiteral("vantrel.ini")), &ui);
        w.show();
        QTRY_VERIFY(w.core().activated());
        const QString save = folder.filePath(QStringLiteral("save"));
        addConnection(w.core().LoadTableT(), QStringLiteral("Kazán"), server.port, save);

        // Stop once the stalled file is staged beside its place.
        QPushButton *stop = w.DownloadTab->StopBtn;
        QStringList staged;
        bool stopWasEnabled = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, &w, [&] {
            const QStringList now = testfiles::filesBelow(save);
            // It stops only once A's file has arrived and B's ".part" staging file exists, that
            // is, mid-way through B.
            if (!now.filter(QStringLiteral(".part")).isEmpty()
                && now.contains(QStringLiteral("A/TA/d231101.dat"))) {
                watch.stop();
                staged = now;
                // The enabled state is taken before the click, as proof the button was live during
                // the transfer.
                stopWasEnabled = stop->isEnabled();
                stop->click();
            }
        });
        watch.start(20);
        click(w, button);
        // Stopping the watch here also covers the case where the condition never became true.
        watch.stop();
        QVERIFY2(stopWasEnabled, qPrintable(staged.join(QLatin1Char(' '))));
        // The lock file must have been present while the download ran.
        QVERIFY(staged.contains(QStringLiteral(".vantrel.lock")));

        // What the crawl listed is kept, as after any download.
        QCOMPARE(testfiles::filesBelow(save),
                 (QStringList{".vantrel-listing", "A/TA/d231101.dat"}));
        QVERIFY(!stop->isEnabled());
        QVERIFY2(w.DownloadTab->DownloadReport->text().startsWith(
                     QStringLiteral("Letöltés leállítva: ")),
                 qPrintable(w.DownloadTab->DownloadReport->text()));
        // A stall would have failed the file with a message; a stop tells none.
        const QStringList lines = markedLines(w.ListBox1, server.port, save);
        // The last three lines must be the usual closing lines, even after a stop.
        QCOMPARE(lines.mid(lines.size() - 3),
                 (QStringList{"|0", "URL/ -> SAVE/|0", "Letöltés kész.|0"}));
        // B's line is still marked Failed. What a stop leaves out is the message, checked next.
        QVERIFY(lines.contains(QStringLiteral("URL/B/TB/d231101.dat -> SAVE/B/TB/d231101.dat|%1")
                                   .arg(int(ListMark::Failed))));
        QCOMPARE(ui.messages, QStringList());
        // Neither button may leave a chart after a stop.
        QCOMPARE(w.core().GrafikonT().recordCount(), 0);
        w.close();
    }

    // Rows another program added, changed or removed are seen when the
    // window is activated, the current row staying on its connection.
    void othersChangesSeenOnActivation_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("cli");
        QTest::addColumn<QStringList>("seen");
        // This row adds the connection through the command-line program named by VANTREL_CLI. The
        // other two rows use plain SQL.
        QTest::newRow("vantrel-cli connection add")
            << QString() << QStringList{"connection", "add",    "--name", "Új",     "--address",
                                        "10.0.0.9",   "--port", "80",     "--save", "s"}
            << QStringList{"Első", "Második", "Új"};
        QTest::newRow("a row changed")
            << "UPDATE LoadTable SET name = 'Átnevezett' WHERE name = 'Második'" << QStringList()
            << QStringList{"Első", "Átnevezett"};
        QTest::newRow("a row removed") << "DELETE FROM LoadTable WHERE name = 'Első'"
                                       << QStringList() << QStringList{"Második"};
    }
    void othersChangesSeenOnActivation()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, cli);
        QFETCH(QStringList, seen);
        QTemporaryDir folder;
        RecordingInteraction ui;
        TMainForm w(folder.path(), folder.filePath(QStringLiteral("vantrel.ini")), &ui);
        // With the polling timer stopped, only the activation below can make the window read the
        // table again.
        w.OthersTimer->stop(); // activation alone
        w.show();
        QTRY_VERIFY(w.core().activated());
        Table &T = w.core().LoadTableT();
        addConnection(T, QStringLiteral("Első"), 80, folder.filePath(QStringLiteral("a")));
        addConnection(T, QStringLiteral("Második"), 80, folder.filePath(QStringLiteral("b")));
        // The current row is the last one added, "Második". Later the test checks that the
        // selection still sits on it.
        const QVariant current = T.value(QStringLiteral("id"));
        const QString db = w.core().databasePath();
        if (!cli.isEmpty()) {
            QProcess add;
            add.start(qEnvironmentVariable("VANTREL_CLI"), cli + QStringList{"--db", db});
            // The wait is long enough for a cold start of the separate process. Its stderr is
            // shown if it fails.
            QVERIFY(add.waitForFinished(60000));
            QVERIFY2(add.exitCode() == 0, add.readAllStandardError().constData());
        } else {
            QVERIFY(otherWrites(db, sql));
        }
        // Two rows must still be seen here, to prove the change was not picked up before
        // activation.
        QCOMPARE(names(T).size(), 2); // nothing looked yet
        activate(w);
        QCOMPARE(names(T), seen);
        // The current row is checked only where "Második" survives unrenamed.
        if (seen.contains(QStringLiteral("Második")))
            QCOMPARE(T.value(QStringLiteral("id")), current);
        QCOMPARE(ui.messages, QStringList());
    }

    // A record in edit is not read again under the user; the next look
    // after it was stored reads what the other program wrote. The timer
    // looks too.
    void editInProgressSurvivesTheReload()
    {
        QTemporaryDir folder;
        RecordingInteraction ui;
        TMainForm w(folder.path(), folder.filePath(QStringLiteral("vantrel.ini")), &ui);
        w.OthersTimer->stop();
        w.show();
        QTRY_VERIFY(w.core().activated());
        Table &T = w.core().LoadTableT();
        addConnection(T, QStringLiteral("Első"), 80, folder.filePath(QStringLiteral("a")));
        const QString db = w.core().databasePath();
        // The row is left in edit without posting, as if the user were still typing.
        T.edit();
        T.setValue(QStringLiteral("name"), QStringLiteral("Gépelés közben"));
        QVERIFY(otherWrites(db, QStringLiteral("INSERT INTO LoadTable (name) VALUES ('Más')")));
        activate(w);
        // Activation must not reload under the edit. The state, the typed text and the count of 1
        // show that nothing was read again.
        QCOMPARE(T.state(), Table::State::Edit);
        QCOMPARE(T.text(QStringLiteral("name")), QStringLiteral("Gépelés közben"));
        QCOMPARE(T.recordCount(), 1);
        // Posting ends the edit, so the next look is allowed to read the other program's row.
        T.post();
        // This time the 20 ms timer does the looking, and QTRY_COMPARE waits for it.
        w.OthersTimer->start(20);
        QTRY_COMPARE(names(T), (QStringList{"Gépelés közben", "Más"}));
        // After the reload, the current row must still be the one that was edited.
        QCOMPARE(T.text(QStringLiteral("name")), QStringLiteral("Gépelés közben"));
        QCOMPARE(ui.messages, QStringList());
    }

    // A connection whose last run over every connection failed shows in the
    // warning colour, with the run's line as its hint; one that went well
    // looks as any other.
    void failedLastRunInTheWarningColour()
    {
        QTemporaryDir folder;
        RecordingInteraction ui;
        TMainForm w(folder.path(), folder.filePath(QStringLiteral("vantrel.ini")), &ui);
        w.show();
        QTRY_VERIFY(w.core().activated());
        Table &T = w.core().LoadTableT();
        QList<QVariant> ids;
        // Two connections get save folders of their own, each with a last-run record written into
        // it.
        for (const char *name : {"Rossz", "Jó"}) {
            const QString save = folder.filePath(QString::fromUtf8(name));
            QVERIFY(QDir().mkpath(save));
            addConnection(T, QString::fromUtf8(name), 80, save);
            DeviceOutcome outcome;
            // The first letter of the name picks the status: "Rossz" gets Failed, "Jó" gets Done.
            // Both carry the same firstFailure text.
            outcome.status =
                name[0] == 'R' ? DeviceOutcome::Status::Failed : DeviceOutcome::Status::Done;
            outcome.firstFailure = QStringLiteral("A kapcsolat visszautasítva");
            // An empty QString return means writeLastRun succeeded. The date is fixed so the
            // result does not depend on the clock.
            QCOMPARE(writeLastRun(save, T.value(QStringLiteral("id")), outcome,
                                  QDateTime(QDate(2026, 12, 1), QTime(3, 15))),
                     QString());
        }
        // The grid shows last-run colours only after the table is read again.
        T.refresh(); // as another program's change reads it again
        // Column 1 of the grid model is the name column, as the compare on the next line expects.
        const QAbstractItemModel *model = w.findChild<QTableView *>("LoadGrid")->model();
        const QModelIndex bad = model->index(0, 1);
        const QModelIndex good = model->index(1, 1);
        QCOMPARE(model->data(bad).toString(), QStringLiteral("Rossz"));
        // The failed connection's name must use exactly this red.
        QCOMPARE(model->data(bad, Qt::ForegroundRole).value<QColor>(), QColor(176, 0, 0));
        QVERIFY2(model->data(bad, Qt::ToolTipRole)
                     .toString()
                     .contains(QStringLiteral("hibás (0 fájl letöltve")),
                 qPrintable(model->data(bad, Qt::ToolTipRole).toString()));
        // An invalid variant means the good row has no colour of its own and uses the default.
        QVERIFY(!model->data(good, Qt::ForegroundRole).isValid());
        // The good row's hint is just its name, with no run line.
        QCOMPARE(model->data(good, Qt::ToolTipRole).toString(), QStringLiteral("Jó"));
    }

    // A device no trusted issuer vouches for: before its download the
    // window shows its certificate; yes pins the key and the download runs,
    // no leaves the device refused and nothing pinned.
    void trustAskedForUnvouchedDevice_data()
    {
        QTest::addColumn<bool>("trust");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void trustAskedForUnvouchedDevice()
    {
        QFETCH(bool, trust);
        QTemporaryDir folder;
        secureserver::Pki pki;
        QVERIFY(pki.make(folder.filePath(QStringLiteral("pki"))));
        // The certificate is self-signed, so no trusted issuer vouches for the device and the
        // trust dialog must appear.
        QVERIFY(pki.selfSigned(QStringLiteral("factory")));
        const QString device = folder.filePath(QStringLiteral("device"));
        QVERIFY(writeDevice(device));
        secureserver::Process server;
        QVERIFY2(server.nginx(folder.filePath(QStringLiteral("srv")),
                              tlsDevice(pki, QStringLiteral("factory"), device)),
                 qPrintable(server.error));
        RecordingInteraction ui;
        TMainForm w(folder.path(), folder.filePath(QStringLiteral("vantrel.ini")), &ui);
        w.show();
        QTRY_VERIFY(w.core().activated());
        const QString save = folder.filePath(QStringLiteral("save"));
        addConnection(w.core().LoadTableT(), QStringLiteral("Kazán"), server.port, save,
                      QStringLiteral("https://127.0.0.1:%1/").arg(server.port));
        // The id of the new connection, read while it is the current row, is used for the access
        // lookups below.
        const qint64 id = w.core().LoadTableT().value(QStringLiteral("id")).toLongLong();
        // This fingerprint must appear in the dialog, and it becomes the pin when the user says
        // yes.
        const QString key = pki.fingerprint(QStringLiteral("factory"));
        QString shown;
        int asked = 0;
        {
            // The answerer records what the dialog shows and presses yes or no for this row. It is
            // destroyed at the end of the block.
            const auto answering = answerDialogs<TrustDialog>([&](TrustDialog *d) {
                ++asked;
                shown = d->findChild<QLabel *>(QStringLiteral("CertificateText"))->text();
                press(d, trust ? QDialogButtonBox::Yes : QDialogButtonBox::No);
            });
            click(w, QStringLiteral("DownloadBtn"));
        }
        // Exactly one dialog must come up for the first download.
        QCOMPARE(asked, 1);
        QVERIFY2(shown.contains(key) && shown.contains(QStringLiteral("factory")),
                 qPrintable(shown));
        // A yes stores the fingerprint as the pin. A no leaves the pin empty.
        QCOMPARE(accessForm(w.core().ZConnection1(), id).pin, trust ? key : QString());
        QCOMPARE(QFileInfo::exists(save + QStringLiteral("/A/TA/d231101.dat")), trust);
        const QListWidgetItem *first = w.ListBox1->item(0);
        QVERIFY(first);
        // The first list line carries FolderFailed exactly when the device was refused.
        QCOMPARE(first->data(ListMarkRole).toInt() == int(ListMark::FolderFailed), !trust);

        // A pinned device is not asked about again; a refused one is.
        {
            // This second run always answers no, so a dialog showing up raises the count.
            const auto answering = answerDialogs<TrustDialog>([&](TrustDialog *d) {
                ++asked;
                press(d, QDialogButtonBox::No);
            });
            click(w, QStringLiteral("DownloadBtn"));
        }
        // After a yes the count stays at 1 because a pinned device is not asked again. After a no
        // it reaches 2.
        QCOMPARE(asked, trust ? 1 : 2);
        w.close();
    }

    // The login dialog stores the user, the CA file and the password; it
    // never shows the stored password, and left empty keeps it. Its pin
    // can be forgotten there.
    void loginDialogStoresAndHidesThePassword()
    {
        QTemporaryDir folder;
        secureserver::Pki pki;
        QVERIFY(pki.make(folder.filePath(QStringLiteral("pki"))));
        QVERIFY(pki.signedLeaf(QStringLiteral("good"), QStringLiteral("IP:127.0.0.1"), 30));
        const QString device = folder.filePath(QStringLiteral("device"));
        QVERIFY(writeDevice(device));
        const QString users = folder.filePath(QStringLiteral("htpasswd"));
        const QString password = QStringLiteral("Pw-9d2x");
        // This writes an htpasswd line for user "op" with an apr1 hash made by openssl. A null
        // result means the shell command failed.
        QVERIFY(
            !secureserver::shell(
                 folder.path(),
                 QStringLiteral("echo \"op:$(openssl passwd -apr1 %1)\" > %2").arg(password, users))
                 .isNull());
        secureserver::Process server;
        // The same TLS server block gets basic authentication added against that user file.
        QVERIFY2(server.nginx(folder.filePath(QStringLiteral("srv")),
                              tlsDevice(pki, QStringLiteral("good"), device,
                                        QStringLiteral("auth_basic logger; "
                                                       "auth_basic_user_file %1;")
                                            .arg(users))),
                 qPrintable(server.error));
        RecordingInteraction ui;
        TMainForm w(folder.path(), folder.filePath(QStringLiteral("vantrel.ini")), &ui);
        // The keyring is turned off. After storing, a message naming "device-secrets" is expected.
        w.core().secrets().useKeyring = false;
        w.show();
        QTRY_VERIFY(w.core().activated());
        const QString save = folder.filePath(QStringLiteral("save"));
        addConnection(w.core().LoadTableT(), QStringLiteral("Kazán"), server.port, save,
                      QStringLiteral("https://127.0.0.1:%1/").arg(server.port));
        const qint64 id = w.core().LoadTableT().value(QStringLiteral("id")).toLongLong();
        const QString ca = pki.file(QStringLiteral("ca.pem"));
        // The helper fills a login dialog, presses Ok, and clicks the login button, which blocks
        // until the dialog is answered.
        const auto login = [&w](const std::function<void(LoginDialog *)> &fill) {
            const auto answering = answerDialogs<LoginDialog>([&fill](LoginDialog *d) {
                fill(d);
                press(d, QDialogButtonBox::Ok);
            });
            w.findChild<QToolButton *>(QStringLiteral("LoginBtn"))->click();
        };
        // It reads back the stored password through the secret key of the connection's access row.
        const auto stored = [&] {
            return w.core().secrets().read(AccessStore(w.core().ZConnection1()).of(id)->secretKey);
        };

        login([&](LoginDialog *d) {
            // The password box must mask its text from the start.
            QCOMPARE(d->PasswordEdit->echoMode(), QLineEdit::Password);
            d->UserEdit->setText(QStringLiteral("op"));
            d->PasswordEdit->setText(password);
            d->CaFileEdit->setText(ca);
            // Even with the password just typed, none of the shown texts may contain it.
            QVERIFY(!shownTexts(d).join('\n').contains(password));
        });
        QCOMPARE(accessForm(w.core().ZConnection1(), id).user, QStringLiteral("op"));
        QCOMPARE(accessForm(w.core().ZConnection1(), id).caFile, ca);
        QCOMPARE(stored(), password);
        QVERIFY2(ui.messages.join('\n').contains(QStringLiteral("device-secrets")),
                 qPrintable(ui.messages.join('\n')));

        QStringList reopened;
        // Reopening the dialog and leaving every box as it is checks what it shows. Pressing Ok
        // with an empty password must keep the stored one.
        login([&](LoginDialog *d) { reopened = shownTexts(d); });
        QVERIFY(reopened.contains(QStringLiteral("op")));
        QVERIFY(reopened.contains(ca));
        QVERIFY(!reopened.join('\n').contains(password));
        QCOMPARE(stored(), password);

        // The download must get through both basic authentication and the CA check with the stored
        // details.
        click(w, QStringLiteral("DownloadBtn"));
        QVERIFY(QFileInfo::exists(save + QStringLiteral("/A/TA/d231101.dat")));

        const QString key = pki.fingerprint(QStringLiteral("good"));
        // The pin is set directly, so the dialog has one to show and forget.
        pinKey(w.core().ZConnection1(), id, key);
        QString pinShown;
        login([&](LoginDialog *d) {
            pinShown = d->PinLabel->text();
            d->ForgetPinCheck->setChecked(true);
        });
        QCOMPARE(pinShown, key);
        // Forgetting clears the pin but leaves the stored password untouched.
        QCOMPARE(accessForm(w.core().ZConnection1(), id).pin, QString());
        QCOMPARE(stored(), password);
        w.close();
    }
};

int main(int argc, char *argv[])
{
    // QApplication is needed because the cases create widgets and dialogs.
    QApplication app(argc, argv);
    TestDownloadTab test;
    // qExec runs every private slot in turn, once per data row where there is one. Its result is
    // the process's exit code.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_download_tab.moc"
