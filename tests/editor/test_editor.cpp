#include "db/DataLink.h"
#include "editor/PathEdit.h"
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

using namespace vantrel;

namespace {

// A small table of folders, bound through its data source as an editor form binds it.
struct Folders {
    Table table{QString(), {largeInt(QStringLiteral("id")), wideStr(QStringLiteral("savepath"), 250),
                            intField(QStringLiteral("Port"))}};
    DataRegistry registry;
    DataSource *source;
    Folders(const QStringList &paths)
    {
        table.setObjectName(QStringLiteral("FoldersT"));
        source = registry.add(&table);
        table.open();
        for (const QString &p : paths) {
            table.append();
            table.setValue(QStringLiteral("savepath"), p);
            table.post();
        }
        table.first();
    }
};

} // namespace

class TestEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void directoryPickerWritesEveryChange()
    {
        Folders f({QStringLiteral("/data/a"), QStringLiteral("/data/b")});
        TDbDirectoryEdit picker;
        picker.setDataField(QStringLiteral("savepath"));
        picker.setDataSource(f.source);
        // Taking over a record's path writes it back: the table is editing.
        QCOMPARE(picker.text(), QStringLiteral("/data/a"));
        QCOMPARE(picker.InitialDir, QStringLiteral("/data/a"));
        QCOMPARE(f.table.state(), Table::State::Edit);
        f.table.cancel();

        QSignalSpy writes(&f.table, &Table::fieldChanged);
        picker.lineEdit()->clear();
        writes.clear();
        QTest::keyClicks(picker.lineEdit(), QStringLiteral("xyz"));
        QCOMPARE(writes.count(), 3);
        QCOMPARE(f.table.text(QStringLiteral("savepath")), QStringLiteral("xyz"));
        f.table.post();

        picker.chooser = [](const QString &start) {
            return start.isEmpty() ? QString() : QStringLiteral("/mnt/logs");
        };
        f.table.next();
        QCOMPARE(picker.InitialDir, QStringLiteral("/data/b"));
        f.table.post();
        picker.browseButton()->click();
        QCOMPARE(f.table.text(QStringLiteral("savepath")), QStringLiteral("/mnt/logs"));
        QVERIFY(f.table.isEditing());
    }

    void filePickerOnlyTakesOver()
    {
        Folders f({QStringLiteral("/data/a.dat"), QStringLiteral("/data/b.dat")});
        TDbFilenameEdit picker;
        picker.setDataSource(f.source);
        picker.setDataField(QStringLiteral("savepath"));
        QCOMPARE(picker.FileName(), QStringLiteral("/data/a.dat"));
        f.table.next();
        QCOMPARE(picker.FileName(), QStringLiteral("/data/b.dat"));
        QCOMPARE(f.table.state(), Table::State::Browse);
        picker.chooser = [](const QString &) { return QStringLiteral("/data/c.dat"); };
        picker.browseButton()->click();
        QCOMPARE(f.table.text(QStringLiteral("savepath")), QStringLiteral("/data/c.dat"));
        QCOMPARE(f.table.state(), Table::State::Edit);
    }

    void unboundPickersDoNothing()
    {
        Folders f({QStringLiteral("/data/a")});
        TDbDirectoryEdit noField;
        noField.setDataSource(f.source);
        noField.setDataField(QStringLiteral("nincs"));
        TDbDirectoryEdit noSource;
        noSource.setDataField(QStringLiteral("savepath"));
        for (TDbDirectoryEdit *p : {&noField, &noSource})
            QTest::keyClicks(p->lineEdit(), QStringLiteral("q"));
        QCOMPARE(f.table.state(), Table::State::Browse);
        QCOMPARE(f.table.text(QStringLiteral("savepath")), QStringLiteral("/data/a"));
    }

    void failedWriteStillFollows()
    {
        Folders f({QStringLiteral("1"), QStringLiteral("2")});
        f.table.edit();
        f.table.setValue(QStringLiteral("Port"), 80);
        f.table.post();
        TDbFilenameEdit picker;
        picker.setDataSource(f.source);
        picker.setDataField(QStringLiteral("Port"));
        QCOMPARE(picker.FileName(), QStringLiteral("80"));
        QVERIFY_THROWS_EXCEPTION(DbError, picker.setFileName(QStringLiteral("nem szám")));
        f.table.cancel();
        f.table.next();
        QCOMPARE(picker.FileName(), QString()); // the empty port of the next record
    }
};

QTEST_MAIN(TestEditor)
#include "test_editor.moc"
