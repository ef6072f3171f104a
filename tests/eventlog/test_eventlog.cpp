/*
 * Tests that EventLog appends time-stamped lines to one file per month in its folder, and that
 * failures are shown through the interaction. A clock lambda set on the log picks each stamp and
 * month, and RecordingInteraction collects the messages shown.
 */
#include "common/RecordingInteraction.h"
#include "eventlog/EventLog.h"
#include <QTemporaryDir>
#include <QtTest>

using namespace vantrel;

class TestEventLog : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    RecordingInteraction ui;

    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A file that can't be opened reads as empty, so it fails any comparison with expected
        // content.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    // Runs before each test slot, so messages from one test never carry into the next.
    void init() { ui.messages.clear(); }

    void entriesGoToMonthlyFiles()
    {
        const QString folder = dir.filePath(QStringLiteral("a/LOG"));
        EventLog log(folder, &ui);
        QDateTime now(QDate(2020, 3, 31), QTime(23, 59, 58, 7));
        // The lambda captures `now` by reference, so moving `now` moves every later stamp.
        log.clock = [&now] { return now; };
        log.LogMessage(QStringLiteral("Hiba on ZConnection1.Connect első"), false);
        now = now.addMSecs(1000);
        log.LogMessage(QStringLiteral("two\r\rlines"), false);
        QCOMPARE(ui.messages, QStringList());
        // The file name is LOG, then the two-digit year and the month: March 2020 gives LOG2003.
        const QByteArray march = read(folder + QStringLiteral("/LOG2003.txt"));
        QCOMPARE(march,
                 QStringLiteral("2020.03.31 23:59:58:007  Hiba on ZConnection1.Connect első\r\n"
                                "2020.03.31 23:59:59:007  two\r\rlines\r\n")
                     .toUtf8());
        now = QDateTime(QDate(2020, 4, 1), QTime(0, 0, 0, 0));
        // With true the text is also shown, which the earlier false calls never did.
        log.LogMessage(QStringLiteral("április"), true);
        QCOMPARE(read(folder + QStringLiteral("/LOG2004.txt")),
                 QStringLiteral("2020.04.01 00:00:00:000  április\r\n").toUtf8());
        // The April entry leaves the March file untouched.
        QCOMPARE(read(folder + QStringLiteral("/LOG2003.txt")), march);
        QCOMPARE(ui.messages, QStringList{QStringLiteral("április")});
    }

    void unwritableFolderShowsThreeMessagesInOrder()
    {
        // A plain file where the folder should be: neither folder nor log can be made.
        const QString blocker = dir.filePath(QStringLiteral("blocked"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        EventLog log(blocker + QStringLiteral("/LOG"), &ui);
        log.clock = [] { return QDateTime(QDate(2026, 12, 1), QTime(8, 0)); };
        log.LogMessage(QStringLiteral("Hiba teszt"), true);
        // The messages give the path with the platform's native separators.
        const QString path = QDir::toNativeSeparators(blocker + QStringLiteral("/LOG/LOG2612.txt"));
        QCOMPARE(ui.messages,
                 (QStringList{QStringLiteral("A log fájlt nem lehet létrehozni sem.\r") + path,
                              QStringLiteral("a fájlba íréás nem sikerült. ") + path,
                              QStringLiteral("Hiba teszt")}));
    }
};

QTEST_GUILESS_MAIN(TestEventLog)
#include "test_eventlog.moc"
