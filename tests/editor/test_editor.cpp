/*
 * Qt Test suite for the record editor of the connection table and for the widgets and free
 * functions behind it. Some tests bind editor widgets to a small in-memory Table through a
 * DataRegistry and check when values reach the table. Others call layoutRecord, chooseEditor,
 * editorSize and editorName with fixed field definitions and compare the placements and sizes. The
 * rest open the real TTorzsEdit form through NewRecord or ModifyRecord on a Workspace in a
 * temporary folder. whenShown has to be armed before those calls, because the form runs modally
 * and the calls return only after it closes.
 */
#include "common/RecordingInteraction.h"
#include "db/DataLink.h"
#include "db/Database.h"
#include "db/SqlTable.h"
#include "db/Tables.h"
#include "editor/RecordCommands.h"
#include "editor/view/FieldEditors.h"
#include "editor/view/PathEdit.h"
#include "editor/view/TorzsEdit.h"
#include "workspace/Workspace.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace vantrel;

// Registers FieldDef and EditorKind with the meta-type system so QTest::addColumn and QFETCH can
// carry them as data-driven columns.
Q_DECLARE_METATYPE(vantrel::FieldDef)
Q_DECLARE_METATYPE(vantrel::EditorKind)

namespace {

// Builds a field named "f". The fourth argument goes into lookupKeyFields, where the
// "FileName/Directory before the type" rows expect it to choose a picker over the editor the type
// would get.
FieldDef field(FieldType type, int size = 0, int tag = 0, const QString &marker = {})
{
    FieldDef f{QStringLiteral("f"), type, size};
    f.tag = tag;
    f.lookupKeyFields = marker;
    return f;
}

FieldDef lookupField(FieldType type)
{
    // Sets list, key and result names, which chooseEditor treats as a lookup only when the
    // LayoutLookups report the sources as found.
    FieldDef f = field(type, 0);
    f.lookupDataSet = QStringLiteral("ListT");
    f.lookupKeyFields = QStringLiteral("Key");
    f.lookupResultField = QStringLiteral("Shown");
    return f;
}

// Lookups where the edited table's own data source and a list with a
// 20-character result field were found.
LayoutLookups found(bool own = true, bool list = true)
{
    // Static so the pointer returned by listFields stays valid after found() returns. Its
    // 20-character "Shown" field is the result field the lookup rows size against.
    static const FieldDefs listFields{wideStr(QStringLiteral("Key"), 20),
                                      wideStr(QStringLiteral("Shown"), 20)};
    LayoutLookups l;
    l.ownSourceFound = own;
    // Captures `list` by value. The lambda ignores which field asks and answers null when the list
    // is reported missing.
    l.listFields = [list](const FieldDef &) { return list ? &listFields : nullptr; };
    return l;
}

// The record editor's table and its window's data, as the main window holds them.
struct Window {
    // Declared before `core` so the folder outlives the Workspace, which is destroyed first and
    // may still hold its database file.
    QTemporaryDir dir;
    RecordingInteraction ui;
    std::unique_ptr<Workspace> core;
    // Each `prepare` statement runs on a separate SQLite connection in the same file before the
    // Workspace opens it. This lets a test shape the LoadTable schema or its rows in advance.
    explicit Window(const QStringList &prepare = {})
    {
        if (!prepare.isEmpty()) {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prep"));
            db.setDatabaseName(dir.filePath(QStringLiteral("Vantrel.s3db")));
            db.open();
            for (const QString &s : prepare)
                QSqlQuery(db).exec(s);
            db.close();
            // Releases the last handle so removeDatabase does not report the connection as still
            // in use.
            db = {};
            QSqlDatabase::removeDatabase(QStringLiteral("prep"));
        }
        core = std::make_unique<Workspace>(dir.path(), &ui);
        // Opens the workspace's data, after which LoadTableT is ready for records.
        core->FormActivate();
    }
    Table &T() { return core->LoadTableT(); }
    // A null parent widget, the workspace's registry and the recording interaction, so messages
    // and questions land in `ui` instead of dialogs.
    EditorOwner owner() { return {nullptr, &core->registry(), &ui}; }
    // Appends and posts one record through the table directly, without the editor form. The
    // default address keeps the record valid.
    void addRecord(const QString &name, const QString &ip = QStringLiteral("10.0.0.1"))
    {
        T().append();
        T().setValue(QStringLiteral("name"), name);
        T().setValue(QStringLiteral("IpAddress"), ip);
        T().post();
    }
};

// Runs `steps` on the record editor once it is shown; closes it with Cancel
// if the steps leave it open (a failed check must not hang the test).
void whenShown(std::function<void(TTorzsEdit *)> steps)
{
    // A zero timer fires only once the event loop runs. The loop here is the one the modal form
    // spins inside NewRecord/ModifyRecord, so the form is already the active modal widget.
    QTimer::singleShot(0, [steps] {
        auto *form = qobject_cast<TTorzsEdit *>(QApplication::activeModalWidget());
        // No modal form means the steps never run; tests catch this through their `ran` flag.
        if (!form)
            return;
        steps(form);
        // A step that fails returns early through QVERIFY, leaving the form open. Rejecting it
        // lets NewRecord/ModifyRecord return.
        if (form->isVisible())
            form->reject();
    });
}

template<typename W> W *editor(TTorzsEdit *form, const char *name)
{
    // Editors are found by object name, which is editorName of the field (upper case, e.g.
    // "SAVEPATH"), inside the form's scroll panel.
    return form->Panel->widget()->findChild<W *>(QString::fromLatin1(name));
}

} // namespace

namespace {

// A small table of folders, bound through its data source as an editor form binds it.
struct Folders {
    // Three fields: a 64-bit id, a 250-character path and an integer port. The port lets tests
    // write text into a numeric field.
    Table table{QString(),
                {largeInt(QStringLiteral("id")), wideStr(QStringLiteral("savepath"), 250),
                 intField(QStringLiteral("Port"))}};
    DataRegistry registry;
    DataSource *source;
    Folders(const QStringList &paths)
    {
        table.setObjectName(QStringLiteral("FoldersT"));
        // The returned DataSource is what bindField attaches widgets to.
        source = registry.add(&table);
        table.open();
        for (const QString &p : paths) {
            table.append();
            table.setValue(QStringLiteral("savepath"), p);
            table.post();
        }
        // Puts the cursor on the first path, so a picker bound afterwards starts on "/data/a".
        table.first();
    }
};

} // namespace

class TestEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // DirectoryEdit keeps its bound field in step with every keystroke. Binding it already writes
    // the shown path back and leaves the table in Edit.
    void directoryPickerWritesEveryChange()
    {
        Folders f({QStringLiteral("/data/a"), QStringLiteral("/data/b")});
        DirectoryEdit picker;
        bindField(&picker, f.source, QStringLiteral("savepath"));
        // Taking over a record's path writes it back: the table is editing.
        QCOMPARE(picker.text(), QStringLiteral("/data/a"));
        // InitialDir follows the record's path, so the folder dialog opens there.
        QCOMPARE(picker.InitialDir, QStringLiteral("/data/a"));
        QCOMPARE(f.table.state(), Table::State::Edit);
        f.table.cancel();

        // Each keystroke is one write: "xyz" typed into an emptied box gives three fieldChanged
        // signals. The spy is cleared after clear() so the clearing itself is not counted.
        QSignalSpy writes(&f.table, &Table::fieldChanged);
        picker.lineEdit()->clear();
        writes.clear();
        QTest::keyClicks(picker.lineEdit(), QStringLiteral("xyz"));
        QCOMPARE(writes.count(), 3);
        QCOMPARE(f.table.text(QStringLiteral("savepath")), QStringLiteral("xyz"));
        f.table.post();

        // The chooser stands in for the folder dialog. It answers "/mnt/logs" for any non-empty
        // start folder and an empty string, i.e. a cancelled dialog, otherwise.
        picker.chooser = [](const QString &start) {
            return start.isEmpty() ? QString() : QStringLiteral("/mnt/logs");
        };
        // Moving to "/data/b" edits again because of the write-back, hence the post before
        // browsing.
        f.table.next();
        QCOMPARE(picker.InitialDir, QStringLiteral("/data/b"));
        f.table.post();
        // InitialDir is "/data/b", so the chooser answers "/mnt/logs". The picker writes that into
        // the record and leaves the table in Edit.
        picker.browseButton()->click();
        QCOMPARE(f.table.text(QStringLiteral("savepath")), QStringLiteral("/mnt/logs"));
        QVERIFY(f.table.isEditing());
    }

    // In a new connection form the folder dialog starts in the user's home,
    // then where the user typed or chose a folder (the nearest existing one
    // above a folder not made yet); never in the program's working folder.
    void folderDialogStartsAtTheUsersFolder()
    {
        // A fresh workspace whose LoadTable is empty. The form is cancelled, so the browse clicks
        // only feed `starts`.
        Window w;
        QTemporaryDir chosen;
        // Created on disk so that typing it gives an existing folder to start from.
        const QString typed = w.dir.filePath(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(typed));
        QStringList starts;
        bool ran = false;
        whenShown([&](TTorzsEdit *form) {
            ran = true;
            auto *save = editor<DirectoryEdit>(form, "SAVEPATH");
            // Records each start folder and always "chooses" `chosen`, which then stands in the
            // box.
            save->chooser = [&](const QString &start) {
                starts << start;
                return chosen.path();
            };
            // The box shows nothing yet, so the first start is the home folder.
            save->browseButton()->click();
            save->lineEdit()->clear();
            QTest::keyClicks(save->lineEdit(), typed);
            save->browseButton()->click();
            // Two clicks in a row: the first starts at the typed folder and puts `chosen` into the
            // box, the second starts at `chosen`.
            save->browseButton()->click();
            // keyClicks appends to `chosen`. The resulting folder does not exist, so the dialog
            // starts at its nearest existing parent, `chosen` itself.
            QTest::keyClicks(save->lineEdit(), QStringLiteral("/not/made/yet"));
            save->browseButton()->click();
        });
        NewRecord(&w.T(), w.owner()); // cancelled
        QVERIFY(ran);
        QCOMPARE(starts, (QStringList{QDir::homePath(), typed, chosen.path(), chosen.path()}));
    }

    // FilenameEdit shows the record's file without writing it back: moving the cursor leaves the
    // table in Browse. Only a browse choice writes and starts the edit.
    void filePickerOnlyTakesOver()
    {
        Folders f({QStringLiteral("/data/a.dat"), QStringLiteral("/data/b.dat")});
        FilenameEdit picker;
        bindField(&picker, f.source, QStringLiteral("savepath"));
        QCOMPARE(picker.FileName(), QStringLiteral("/data/a.dat"));
        f.table.next();
        QCOMPARE(picker.FileName(), QStringLiteral("/data/b.dat"));
        QCOMPARE(f.table.state(), Table::State::Browse);
        picker.chooser = [](const QString &) { return QStringLiteral("/data/c.dat"); };
        picker.browseButton()->click();
        QCOMPARE(f.table.text(QStringLiteral("savepath")), QStringLiteral("/data/c.dat"));
        QCOMPARE(f.table.state(), Table::State::Edit);
    }

    // An unknown field name and a null data source both leave the pickers unbound, so typing
    // neither starts an edit nor changes the record.
    void unboundPickersDoNothing()
    {
        Folders f({QStringLiteral("/data/a")});
        DirectoryEdit noField;
        bindField(&noField, f.source, QStringLiteral("nincs"));
        DirectoryEdit noSource;
        bindField(&noSource, nullptr, QStringLiteral("savepath"));
        for (DirectoryEdit *p : {&noField, &noSource})
            QTest::keyClicks(p->lineEdit(), QStringLiteral("q"));
        QCOMPARE(f.table.state(), Table::State::Browse);
        QCOMPARE(f.table.text(QStringLiteral("savepath")), QStringLiteral("/data/a"));
    }

    // A picker bound to the integer Port field shows the stored number as text. A non-numeric
    // write throws DbError, yet the picker still follows the cursor afterwards.
    void failedWriteStillFollows()
    {
        Folders f({QStringLiteral("1"), QStringLiteral("2")});
        f.table.edit();
        f.table.setValue(QStringLiteral("Port"), 80);
        f.table.post();
        FilenameEdit picker;
        bindField(&picker, f.source, QStringLiteral("Port"));
        QCOMPARE(picker.FileName(), QStringLiteral("80"));
        QVERIFY_THROWS_EXCEPTION(DbError, picker.setFileName(QStringLiteral("nem szám")));
        f.table.cancel();
        f.table.next();
        // After the failed write, cancel and move, the picker shows the next record's port, not
        // the rejected text.
        QCOMPARE(picker.FileName(), QString()); // the empty port of the next record
    }

    // Checks where layoutRecord places each LoadTable editor when every editor reports a 60 x 21
    // size of its own.
    void connectionRecordLayout()
    {
        const FieldDefs fields = loadTableFields();
        const FieldDefs extension = extensionFields();
        LayoutLookups lookups;
        lookups.ownSourceFound = true;
        // Every lookup finds the extension list, so EXTENSION becomes a drop-down.
        lookups.listFields = [&](const FieldDef &) { return &extension; };
        const RecordLayout layout = layoutRecord(
            fields, lookups, [](EditorKind, const FieldDef &) { return QSize(60, 21); });
        const struct {
            const char *name;
            EditorKind kind;
            QRect geometry;
        } expected[] = {
            {"NAME", EditorKind::Memo, {112, 8, 320, 36}},
            {"IPADDRESS", EditorKind::LineEdit, {112, 48, 112, 21}},
            {"PORT", EditorKind::LineEdit, {112, 73, 40, 21}},
            {"URL", EditorKind::Memo, {112, 98, 320, 72}},
            {"EXTENSION", EditorKind::LookupCombo, {112, 174, 240, 21}},
            {"SAVEPATH", EditorKind::DirectoryPicker, {112, 199, 512, 21}},
        };
        QCOMPARE(layout.editors.size(), 6);
        for (int i = 0; i < 6; ++i) {
            const PlacedEditor &e = layout.editors[i];
            // Field 0 is the hidden id, so editor i edits field i + 1.
            QCOMPARE(e.field, i + 1); // id is hidden
            QCOMPARE(e.name, QString::fromLatin1(expected[i].name));
            QCOMPARE(e.choice.kind, expected[i].kind);
            QCOMPARE(e.geometry, expected[i].geometry);
            // Each label sits 2 pixels below the top of its editor.
            QCOMPARE(e.labelTop, expected[i].geometry.top() + 2);
            QVERIFY(e.labelShown);
        }
        QCOMPARE(layout.controlWidth, 512);
        QCOMPARE(layout.controlTop, 224);
        QCOMPARE(layout.form, QSize(763, 234));
        QCOMPARE(layout.firstControl, 0);
        // The form is centred on the screen with halves rounded toward zero: (1400-763)/2 = 318
        // and (900-234)/2 = 333. A screen smaller than the form gives negative positions,
        // (700-763)/2 = -31 and (200-234)/2 = -17.
        QCOMPARE(centredPosition(QSize(1400, 900), layout.form), QPoint(318, 333));
        QCOMPARE(centredPosition(QSize(700, 200), layout.form), QPoint(-31, -17));

        // A picker or a drop-down first gets no focus.
        const FieldDefs pickerFirst{fields[6], fields[1]};
        QCOMPARE(layoutRecord(pickerFirst, lookups,
                              [](EditorKind, const FieldDef &) { return QSize(60, 21); })
                     .firstControl,
                 -1);

        // Without the list's data source the extension is typed in.
        lookups.listFields = [](const FieldDef &) { return nullptr; };
        const RecordLayout plain = layoutRecord(
            fields, lookups, [](EditorKind, const FieldDef &) { return QSize(60, 21); });
        QCOMPARE(plain.editors[4].choice.kind, EditorKind::LineEdit);
        QCOMPARE(plain.editors[4].geometry.width(), 40);
    }

    // One row per rule chooseEditor and editorSize apply. Each row gives a field, whether the
    // edited table's own source and the lookup list were found, the expected editor kind, whether
    // it is named, and its size.
    void editorChoiceAndSize_data()
    {
        QTest::addColumn<FieldDef>("def");
        QTest::addColumn<bool>("ownSource");
        QTest::addColumn<bool>("listSource");
        QTest::addColumn<EditorKind>("kind");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QSize>("size"); // for an editor whose own size is 60 x 21

        using K = EditorKind;
        using T = FieldType;
        QTest::newRow("integer, tag 0")
            << field(T::Integer) << true << true << K::Spin << true << QSize(80, 21);
        QTest::newRow("integer, tag 2")
            << field(T::Integer, 0, 2) << true << true << K::ColorCombo << true << QSize(80, 21);
        // The integer tag picks the editor: 0 a spin box, 2 a colour combo, 1 a line edit that is
        // not named.
        QTest::newRow("integer, tag 1")
            << field(T::Integer, 0, 1) << true << true << K::LineEdit << false << QSize(80, 21);
        QTest::newRow("64-bit integer")
            << field(T::LargeInt) << true << true << K::LineEdit << true << QSize(80, 21);
        QTest::newRow("boolean") << field(T::Boolean) << true << true << K::CheckBox << true
                                 << QSize(120, 21);
        QTest::newRow("float") << field(T::Float) << true << true << K::Calculator << true
                               << QSize(80, 21);
        // The date-time tag likewise: 0 a date edit, 1 a date-time edit 72 wide against 60 for the
        // other two, 2 a time edit.
        QTest::newRow("date-time")
            << field(T::DateTime) << true << true << K::DateEdit << true << QSize(60, 21);
        QTest::newRow("date-time, tag 1")
            << field(T::DateTime, 0, 1) << true << true << K::DateTimeEdit << true << QSize(72, 21);
        QTest::newRow("date-time, tag 2")
            << field(T::DateTime, 0, 2) << true << true << K::TimeEdit << true << QSize(60, 21);
        QTest::newRow("memo") << field(T::Memo) << true << true << K::Memo << true
                              << QSize(320, 90);
        // Text up to 40 characters is a 320-wide line edit. From 41 it becomes a memo, 36 high at
        // 41 characters and 72 high at 250. A true memo field gets 90.
        QTest::newRow("text of 40")
            << field(T::WideString, 40) << true << true << K::LineEdit << true << QSize(320, 21);
        QTest::newRow("text of 41")
            << field(T::WideString, 41) << true << true << K::Memo << true << QSize(320, 36);
        QTest::newRow("text of 250")
            << field(T::WideString, 250) << true << true << K::Memo << true << QSize(320, 72);
        QTest::newRow("FileName before the type")
            << field(T::Integer, 0, 0, QStringLiteral("FileName")) << true << true << K::FilePicker
            << true << QSize(80, 21);
        QTest::newRow("Directory before the type")
            << field(T::Float, 0, 0, QStringLiteral("Directory")) << true << true
            << K::DirectoryPicker << true << QSize(80, 21);
        // A lookup needs both sources found. Without the list it becomes a line edit. Without the
        // own source the lookup is ignored and the integer gets its spin box.
        QTest::newRow("lookup") << lookupField(T::Integer) << true << true << K::LookupCombo << true
                                << QSize(240, 21);
        QTest::newRow("lookup, list not found")
            << lookupField(T::Integer) << true << false << K::LineEdit << true << QSize(80, 21);
        QTest::newRow("lookup, own source not found")
            << lookupField(T::Integer) << false << true << K::Spin << true << QSize(80, 21);
    }

    void editorChoiceAndSize()
    {
        QFETCH(FieldDef, def);
        QFETCH(bool, ownSource);
        QFETCH(bool, listSource);
        // found() builds the lookups from this row's two flags. editorSize gets the same lookups,
        // since a lookup's width depends on the list's result field.
        const LayoutLookups lookups = found(ownSource, listSource);
        const EditorChoice choice = chooseEditor(def, lookups);
        QTEST(choice.kind, "kind");
        QTEST(choice.named, "named");
        QTEST(editorSize(choice.kind, def, QSize(60, 21), lookups), "size");
    }

    // editorName upper-cases the field name and turns each character outside A-Z, digits and
    // underscore into "_". For example, "Név 1" gives "N_V_1" and "a-b.c" gives "A_B_C".
    void editorNames_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("editor");
        QTest::newRow("accented letter and blank")
            << QStringLiteral("Név 1") << QStringLiteral("N_V_1");
        QTest::newRow("plain") << QStringLiteral("savepath") << QStringLiteral("SAVEPATH");
        QTest::newRow("punctuation") << QStringLiteral("a-b.c") << QStringLiteral("A_B_C");
        QTest::newRow("digits and underscore") << QStringLiteral("x_9") << QStringLiteral("X_9");
    }

    void editorNames()
    {
        QFETCH(QString, fieldName);
        QTEST(editorName(fieldName), "editor");
    }

    // A table with a hidden id and one Boolean field. The form shows the field's label on the
    // check box itself and hides the side label.
    void booleanOnlyForm()
    {
        FieldDef flag{QStringLiteral("Aktiv"), FieldType::Boolean};
        flag.label = QStringLiteral("Aktív");
        FieldDef id = largeInt(QStringLiteral("id"));
        id.visible = false;
        Table flags(QString(), {id, flag});
        flags.setObjectName(QStringLiteral("FlagsT"));
        DataRegistry registry;
        registry.add(&flags);
        RecordingInteraction ui;
        TTorzsEdit form({nullptr, &registry, &ui});
        form.setTabTable(&flags);
        auto *check = editor<QCheckBox>(&form, "AKTIV");
        QVERIFY(check);
        QCOMPARE(check->text(), QStringLiteral("Aktív"));
        // The check box is made twice as wide as its size hint.
        QCOMPARE(check->width(), 2 * check->sizeHint().width());
        const auto labels = form.Panel->widget()->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 1);
        QVERIFY(labels.first()->isHidden());
        // MezokSzama counts the one visible field. The hidden id is not counted.
        QCOMPARE(form.MezokSzama, 1);
        // The form is at least 103 high even though its controls end above that.
        QVERIFY(form.layout().controlTop < 103);
        QCOMPARE(form.height(), 103);
        // Width is 101 plus the check box's doubled width plus 150.
        QCOMPARE(form.width(), 101 + 2 * check->sizeHint().width() + 150);
        QCOMPARE(form.FirstControl, check);
    }

    // Round trip through the real form: a new record is typed in and stored, then the same record
    // is changed through ModifyRecord.
    void newAndModifiedConnectionRecord()
    {
        Window w;
        w.addRecord(QStringLiteral("Régi"));
        bool ran = false;
        whenShown([&](TTorzsEdit *form) {
            ran = true;
            QCOMPARE(form->windowTitle(), QStringLiteral("Új LoadTable adat"));
            QCOMPARE(form->width(), 763);
            QVERIFY(form->windowFlags() & Qt::WindowStaysOnTopHint);
            QCOMPARE(form->OkBtn->text(), QStringLiteral("Rendben"));
            QCOMPARE(form->EscBtn->text(), QStringLiteral("Mégse"));
            QVERIFY(form->HelpBtn->isHidden());
            auto *name = editor<QPlainTextEdit>(form, "NAME");
            QVERIFY(name);
            QCOMPARE(name->size(), QSize(320, 36));
            QCOMPARE(form->focusWidget(), name);
            auto *label =
                qobject_cast<QLabel *>(name->parentWidget()->findChildren<QLabel *>().first());
            QCOMPARE(label->text(), QStringLiteral("Kapcsolat neve"));
            QCOMPARE(label->geometry().topLeft(), QPoint(8, 10));
            QCOMPARE(label->buddy(), name);
            QCOMPARE(editor<QPlainTextEdit>(form, "URL")->toPlainText(), kDefaultUrl);
            auto *ext = editor<QComboBox>(form, "EXTENSION");
            QCOMPARE(ext->currentText(), QStringLiteral(".dat"));
            // The drop-down lists the extension rows and starts on ".dat". A Key_Down later moves
            // it to ".csv", which is what gets stored.
            QCOMPARE(ext->count(), 4);
            QCOMPARE(ext->width(), 240);
            auto *save = editor<DirectoryEdit>(form, "SAVEPATH");
            QCOMPARE(save->width(), 512);

            // Typing goes into the NAME memo, the form's first focused control.
            QTest::keyClicks(name, QStringLiteral("Kazan"));
            // Longer than the column's 20 characters: kept whole.
            QTest::keyClicks(editor<QLineEdit>(form, "IPADDRESS"),
                             QStringLiteral("logger-01.plant.example.com"));
            QTest::keyClicks(editor<QLineEdit>(form, "PORT"), QStringLiteral("8080"));
            QTest::keyClick(ext, Qt::Key_Down);
            QTest::keyClicks(save->lineEdit(), QStringLiteral("/tmp/kazan"));
            form->OkBtn->click();
            QVERIFY(!form->isVisible());
        });
        // NewRecord returns true only when the form was confirmed and the record stored.
        QVERIFY(NewRecord(&w.T(), w.owner()));
        QVERIFY(ran);
        QCOMPARE(w.ui.messages, QStringList());
        QCOMPARE(w.T().state(), Table::State::Browse);
        QCOMPARE(w.T().recordCount(), 2);
        // Closing and reopening reads the record back from the database, not from the table's
        // cached row.
        w.T().close();
        w.T().open();
        w.T().last();
        // Stored in field order after id: name, IpAddress, Port, url, Extension, savepath.
        const QStringList stored{
            "Kazan", "logger-01.plant.example.com", "8080", kDefaultUrl, ".csv", "/tmp/kazan"};
        for (int i = 0; i < stored.size(); ++i)
            QCOMPARE(w.T().text(w.T().fields()[i + 1].name), stored[i]);

        ran = false;
        whenShown([&](TTorzsEdit *form) {
            ran = true;
            QCOMPARE(form->windowTitle(), QStringLiteral("Egy LoadTable adat"));
            QCOMPARE(editor<QPlainTextEdit>(form, "NAME")->toPlainText(), QStringLiteral("Kazan"));
            auto *ip = editor<QLineEdit>(form, "IPADDRESS");
            ip->clear();
            QTest::keyClicks(ip, QStringLiteral("10.1.1.1"));
            // Return in a line edit triggers the form's OK.
            QTest::keyClick(ip, Qt::Key_Return); // Return also confirms the form
            QVERIFY(!form->isVisible());
        });
        QVERIFY(ModifyRecord(&w.T(), w.owner()));
        QVERIFY(ran);
        QCOMPARE(w.T().text(QStringLiteral("IpAddress")), QStringLiteral("10.1.1.1"));
        QCOMPARE(w.T().text(QStringLiteral("name")), QStringLiteral("Kazan"));
    }

    // A folder typed relative is stored absolute, against the current
    // folder, so that a run started elsewhere finds the same folder.
    void relativeSaveFolderIsStoredAbsolute()
    {
        // The "./" is dropped and the folder is resolved against the current folder with native
        // separators, e.g. "naplok/./kazan" becomes currentPath + "/naplok/kazan".
        Window w;
        w.addRecord(QStringLiteral("Kazan"));
        whenShown([&](TTorzsEdit *form) {
            QTest::keyClicks(editor<DirectoryEdit>(form, "SAVEPATH")->lineEdit(),
                             QStringLiteral("naplok/./kazan"));
            form->OkBtn->click();
        });
        QVERIFY(ModifyRecord(&w.T(), w.owner()));
        QCOMPARE(w.T().text(QStringLiteral("savepath")),
                 QDir::toNativeSeparators(QDir::currentPath() + QStringLiteral("/naplok/kazan")));
    }

    // Each row names a LoadTable field, the label that opens its error message, a value OK must
    // refuse and a value it must accept. Ports must be numbers from 1 to 65535; an address takes
    // no space, path or port; the name takes no line break.
    void connectionValuesAreCheckedBeforeStoring_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::newRow("port not a number") << "Port"
                                           << "Port"
                                           << "http"
                                           << "8080";
        QTest::newRow("port 0") << "Port"
                                << "Port"
                                << "0"
                                << "1";
        QTest::newRow("port past 65535") << "Port"
                                         << "Port"
                                         << "65536"
                                         << "65535";
        QTest::newRow("address with a space") << "IpAddress"
                                              << "Ip cím"
                                              << "logger 01"
                                              << "logger-01";
        QTest::newRow("address with a path") << "IpAddress"
                                             << "Ip cím"
                                             << "10.0.0.1/LOG"
                                             << "10.0.0.1";
        QTest::newRow("address with a port") << "IpAddress"
                                             << "Ip cím"
                                             << "10.0.0.1:80"
                                             << "10.0.0.1";
        QTest::newRow("name of two lines (pasted)") << "name"
                                                    << "Kapcsolat neve"
                                                    << "Kazán\nház"
                                                    << "Kazánház";
    }

    void connectionValuesAreCheckedBeforeStoring()
    {
        QFETCH(QString, field);
        QFETCH(QString, label);
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        Window w;
        // Memos get text inserted over a selection, as a paste would, so a line break reaches the
        // box. Line edits are typed into key by key.
        const auto type = [](QWidget *box, const QString &text) {
            if (auto *memo = qobject_cast<QPlainTextEdit *>(box)) {
                memo->selectAll();
                memo->insertPlainText(text); // as a paste does
            } else {
                auto *line = qobject_cast<QLineEdit *>(box);
                line->clear();
                QTest::keyClicks(line, text);
            }
        };
        bool ran = false;
        whenShown([&](TTorzsEdit *form) {
            ran = true;
            auto *name = editor<QPlainTextEdit>(form, "NAME");
            // Looks the editor up by the upper-cased field name, which equals editorName for these
            // plain names.
            auto *box = form->Panel->widget()->findChild<QWidget *>(field.toUpper());
            QVERIFY(box);
            type(name, QStringLiteral("K"));
            type(box, wrong);
            form->OkBtn->click();
            // A refused value keeps the form open. It shows one message starting with the field's
            // label and "\r", puts the focus on the offending box and leaves the record in Insert.
            QVERIFY(form->isVisible());
            QCOMPARE(w.ui.messages.size(), 1);
            QVERIFY2(w.ui.messages.first().startsWith(label + QStringLiteral("\r")),
                     qPrintable(w.ui.messages.first()));
            QCOMPARE(form->focusWidget(), box);
            QCOMPARE(w.T().state(), Table::State::Insert);

            type(box, right);
            // Return in the name box breaks no line: it confirms the form.
            QTest::keyClick(name, Qt::Key_Return);
            QVERIFY(!form->isVisible());
        });
        QVERIFY(NewRecord(&w.T(), w.owner()));
        QVERIFY(ran);
        // Still one message: the corrected value is stored without a second report.
        QCOMPARE(w.ui.messages.size(), 1);
        QCOMPARE(w.T().text(field), right);
        QVERIFY(!w.T().text(QStringLiteral("name")).contains(QLatin1Char('\n')));
    }

    // A required field left empty keeps the form open with one message naming its label, and puts
    // the focus on that field's editor.
    void requiredFieldKeepsTheFormOpen()
    {
        FieldDef id = largeInt(QStringLiteral("id"));
        id.visible = false;
        FieldDef name = wideStr(QStringLiteral("name"), 30);
        name.label = QStringLiteral("Név");
        name.required = true;
        Table people(QString(), {id, wideStr(QStringLiteral("Megj"), 20), name});
        people.setObjectName(QStringLiteral("PeopleT"));
        DataRegistry registry;
        registry.add(&people);
        people.open();
        RecordingInteraction ui;
        whenShown([&](TTorzsEdit *form) {
            form->OkBtn->click();
            QVERIFY(form->isVisible());
            QCOMPARE(ui.messages,
                     QStringList{QStringLiteral("Név\rNem adott meg egy szükséges adatot!")});
            QCOMPARE(form->focusWidget(), editor<QLineEdit>(form, "NAME"));
            QCOMPARE(people.state(), Table::State::Insert);
            QTest::keyClicks(editor<QLineEdit>(form, "NAME"), QStringLiteral("Anna"));
            form->OkBtn->click();
            QVERIFY(!form->isVisible());
        });
        // The form is confirmed on the second OK, so NewRecord succeeds with the typed name.
        QVERIFY(NewRecord(&people, {nullptr, &registry, &ui}));
        QCOMPARE(people.recordCount(), 1);
        QCOMPARE(people.text(QStringLiteral("name")), QStringLiteral("Anna"));

        // Hidden fields are checked as well, in field order.
        FieldDef code = wideStr(QStringLiteral("Kod"), 5);
        code.visible = false;
        code.required = true;
        // firstMissingRequired returns the index of the first empty required field in field order,
        // hidden ones included, or -1 once all are filled.
        Table coded(QString(), {id, name, code});
        coded.open();
        coded.append();
        QCOMPARE(firstMissingRequired(coded), 1);
        coded.setValue(QStringLiteral("name"), QStringLiteral("B"));
        QCOMPARE(firstMissingRequired(coded), 2);
        coded.setValue(QStringLiteral("Kod"), QStringLiteral("x"));
        QCOMPARE(firstMissingRequired(coded), -1);
    }

    void storeFailureKeepsTheRecordInEditing()
    {
        // The table is created in advance with a unique name column and one "Kazan" row. Storing a
        // second "Kazan" then fails in the database itself.
        Window w(
            {QStringLiteral("create table LoadTable (id integer primary key autoincrement, "
                            "name varchar(50) unique, IpAddress varchar(20), Port varchar(20), "
                            "url varchar(250), Extension varchar(10), savepath varchar(250))"),
             QStringLiteral("insert into LoadTable (name) values ('Kazan')")});
        QCOMPARE(w.T().recordCount(), 1);
        // Drops any messages from opening the workspace, so only the store failure is counted.
        w.ui.messages.clear();
        whenShown([&](TTorzsEdit *form) {
            QTest::keyClicks(editor<QPlainTextEdit>(form, "NAME"), QStringLiteral("Kazan"));
            form->OkBtn->click();
            QVERIFY(form->isVisible());
            QCOMPARE(w.ui.messages.size(), 1);
            // The message starts with a fixed text followed by two "\r". It carries the database's
            // error text, which for SQLite contains "UNIQUE".
            QVERIFY2(w.ui.messages.first().startsWith(
                         QStringLiteral("Nem sikerült tárolni az adatot.\r\r"))
                         && w.ui.messages.first().contains(QStringLiteral("UNIQUE")),
                     qPrintable(w.ui.messages.first()));
            QCOMPARE(w.T().state(), Table::State::Insert);
            // The failed record is still in Insert. Esc then cancels it, NewRecord returns false
            // and the table returns to Browse with one record.
            form->EscBtn->click();
        });
        QVERIFY(!NewRecord(&w.T(), w.owner()));
        QCOMPARE(w.T().recordCount(), 1);
        QCOMPARE(w.T().state(), Table::State::Browse);
    }

    void cancelReturnsToTheEditedRecord()
    {
        Window w;
        // Nine records, with ids 1..9 assigned in insertion order.
        for (int i = 1; i <= 9; ++i)
            w.addRecord(QStringLiteral("r%1").arg(i)); // ids 1..9
        w.T().edit();
        w.T().setValue(QStringLiteral("savepath"), QStringLiteral("/data/r9"));
        w.T().post();
        w.T().locate(QStringLiteral("id"), 3);
        // Escape on the form cancels, the same as the Cancel button.
        whenShown([](TTorzsEdit *form) {
            QTest::keyClicks(editor<QPlainTextEdit>(form, "NAME"), QStringLiteral("uj"));
            QTest::keyClick(form, Qt::Key_Escape);
        });
        // The cancelled insert leaves nine records and returns the table to Browse. The test
        // expects recNo() to be 8 afterwards.
        QVERIFY(!NewRecord(&w.T(), w.owner()));
        QCOMPARE(w.T().recordCount(), 9);
        QCOMPARE(w.T().recNo(), 8);
        // The folder picker, which writes back what it is shown, let go in time.
        QCOMPARE(w.T().state(), Table::State::Browse);

        w.T().locate(QStringLiteral("id"), 7);
        whenShown([](TTorzsEdit *form) {
            QTest::keyClicks(editor<QPlainTextEdit>(form, "NAME"), QStringLiteral("xx"));
            // Closing the window counts as cancelling: ModifyRecord returns false and record 7
            // keeps its old name.
            form->close();
        });
        QVERIFY(!ModifyRecord(&w.T(), w.owner()));
        QCOMPARE(w.T().asInt64(QStringLiteral("id")), 7);
        QCOMPARE(w.T().text(QStringLiteral("name")), QStringLiteral("r7"));
        QCOMPARE(w.T().state(), Table::State::Browse);
        QCOMPARE(w.ui.messages, QStringList());
    }

    // Each row gives the LoadTable values after id, whether the extension list is registered, and
    // the confirmation lines expected after the fixed 39-character header. Empty fields are
    // skipped. An extension missing from a known list shows empty, while with no list the raw
    // value shows.
    void deleteConfirmation_data()
    {
        QTest::addColumn<QStringList>("values"); // name, IpAddress, Port, url, Extension, savepath
        QTest::addColumn<bool>("listKnown");
        QTest::addColumn<QString>("lines");
        const QString url = kDefaultUrl;
        QTest::newRow("six fields")
            << QStringList{"Kazán", "10.0.0.5", "80", url, ".dat", "/home/u/kazan"} << true
            << "Kapcsolat neve: Kazán\rIp cím: 10.0.0.5\rPort: 80\r"
               "Hálózati elérési út (url): "
                   + url
                   + "\rFájl kiterjesztés: .dat\r"
                     "Mentés útvonala: /home/u/kazan\r";
        QTest::newRow("no address or port")
            << QStringList{"Kazán", "", "", url, ".csv", "/k"} << true
            << "Kapcsolat neve: Kazán\rHálózati elérési út (url): " + url
                   + "\rFájl kiterjesztés: .csv\rMentés útvonala: /k\r";
        QTest::newRow("extension not listed") << QStringList{"K", "", "", "", ".zip", ""} << true
                                              << "Kapcsolat neve: K\rFájl kiterjesztés: \r";
        QTest::newRow("list not found") << QStringList{"K", "", "", "", ".zip", ""} << false
                                        << "Kapcsolat neve: K\rFájl kiterjesztés: .zip\r";
    }

    void deleteConfirmation()
    {
        QFETCH(QStringList, values);
        QFETCH(bool, listKnown);
        Table load(QString(), loadTableFields());
        load.setObjectName(QStringLiteral("LoadTableT"));
        Table ext(QString(), extensionFields());
        ext.setObjectName(QStringLiteral("ExtensionT"));
        DataRegistry registry;
        registry.add(&load);
        // Without registration the list table still holds rows, but deleteConfirmation cannot find
        // it.
        if (listKnown)
            registry.add(&ext);
        ext.open();
        for (const QString &e : extensionRows()) {
            ext.append();
            ext.setValue(QStringLiteral("Extension"), e);
            ext.post();
        }
        load.open();
        load.append();
        load.setValue(QStringLiteral("id"), 4);
        for (int i = 0; i < values.size(); ++i)
            load.setValue(load.fields()[i + 1].name, values[i]);
        load.post();
        // 39 is the length of "Biztos benne?\r" (14) plus "Tényleg törölni akarja?\r\r" (25), the
        // header checked just below.
        QTEST(vantrel::deleteConfirmation(load).mid(39), "lines");
        QVERIFY(vantrel::deleteConfirmation(load).startsWith(
            QStringLiteral("Biztos benne?\rTényleg törölni akarja?\r\r")));
    }

    // The 480-character value is listed, and the field after it is not listed at all.
    void longFieldStopsTheList()
    {
        Table notes(QString(),
                    {wideStr(QStringLiteral("Leiras"), 500), wideStr(QStringLiteral("Masik"), 20)});
        notes.open();
        notes.append();
        const QString text(480, QLatin1Char('x'));
        notes.setValue(QStringLiteral("Leiras"), text);
        notes.setValue(QStringLiteral("Masik"), QStringLiteral("y"));
        notes.post();
        QCOMPARE(vantrel::deleteConfirmation(notes),
                 QStringLiteral("Biztos benne?\rTényleg törölni akarja?\r\rLeiras: ") + text
                     + QLatin1Char('\r'));
    }

    void deleteAsksAndDeletes()
    {
        Table t(QString(), {largeInt(QStringLiteral("id")), wideStr(QStringLiteral("name"), 20)});
        t.open();
        for (const char *n : {"a", "b"}) {
            t.append();
            t.setValue(QStringLiteral("name"), QString::fromLatin1(n));
            t.post();
        }
        RecordingInteraction ui;
        // The answers are consumed in order: No, then Cancel, then Yes. Only Yes deletes.
        ui.answers = {UserInteraction::No, UserInteraction::Cancel, UserInteraction::Yes};
        QVERIFY(!DeleteRecord(t, ui));
        QVERIFY(!DeleteRecord(t, ui));
        QCOMPARE(t.recordCount(), 2);
        // The cursor is on the last record, "b", after the posts, so "b" goes and "a" remains.
        QVERIFY(DeleteRecord(t, ui));
        QCOMPARE(t.recordCount(), 1);
        QCOMPARE(t.text(QStringLiteral("name")), QStringLiteral("a"));
        // All three questions were asked, and the first shows how: Yes/No/Cancel, No as default,
        // no icon and no owner window.
        const UserInteraction::Question &q = ui.questions.first();
        QCOMPARE(q.text, QStringLiteral("Biztos benne?\rTényleg törölni akarja?\r\rname: b\r"));
        QCOMPARE(q.caption, QStringLiteral("Record törlés!"));
        QCOMPARE(q.buttons, UserInteraction::Yes | UserInteraction::No | UserInteraction::Cancel);
        QCOMPARE(q.defaultButton, UserInteraction::No);
        QCOMPARE(q.icon, UserInteraction::Icon::None);
        QCOMPARE(q.owner, UserInteraction::Owner::None);
    }

    // A table with a Boolean "Rontott" field has records marked in it instead of deleted. The
    // marking is checked through the SQL-backed table.
    void deleteMarksRontott()
    {
        QTemporaryDir dir;
        Database db(QStringLiteral("rontott"));
        db.connect(dir.filePath(QStringLiteral("r.s3db")));
        db.exec(QStringLiteral(
            "create table Jegyek (id integer primary key autoincrement, name varchar(20), "
            "Rontott integer)"));
        {
            FieldDef mark{QStringLiteral("Rontott"), FieldType::Boolean};
            SqlTable t(db.connectionName(), QStringLiteral("Jegyek"),
                       {largeInt(QStringLiteral("id")), wideStr(QStringLiteral("name"), 20), mark});
            t.open();
            for (const char *n : {"a", "b", "c"}) {
                t.append();
                t.setValue(QStringLiteral("name"), QString::fromLatin1(n));
                t.post();
            }
            RecordingInteraction ui;
            ui.answers = {UserInteraction::Yes, UserInteraction::Yes};
            t.last();
            QVERIFY(DeleteRecord(t, ui));
            QCOMPARE(t.recordCount(), 3); // marked, not deleted
            QCOMPARE(t.text(QStringLiteral("name")), QStringLiteral("b"));
            // Row 2, column 2 is the last record's Rontott flag, now 1. The cursor has moved on to
            // "b".
            QCOMPARE(t.valueAt(2, 2).toLongLong(), 1);
            t.first();
            // Marking the first record likewise leaves all three rows and moves the cursor to "b".
            QVERIFY(DeleteRecord(t, ui));
            QCOMPARE(t.text(QStringLiteral("name")), QStringLiteral("b"));
            QCOMPARE(t.valueAt(0, 2).toLongLong(), 1);
        }
        db.disconnect();
    }

    // Bound widgets show the current record's values as the cursor moves, and showing alone never
    // writes back or starts an edit.
    void boundEditorsShowWithoutWriting()
    {
        Table t(QString(), {largeInt(QStringLiteral("id")),
                            wideStr(QStringLiteral("Nev"), 20),
                            intField(QStringLiteral("Db")),
                            {QStringLiteral("Kesz"), FieldType::Boolean},
                            floatField(QStringLiteral("Ertek")),
                            dateTimeField(QStringLiteral("Mikor")),
                            intField(QStringLiteral("Szin")),
                            wideStr(QStringLiteral("Ext"), 10)});
        t.setObjectName(QStringLiteral("RowsT"));
        Table list(QString(), extensionFields());
        list.setObjectName(QStringLiteral("ExtensionT"));
        DataRegistry registry;
        DataSource *source = registry.add(&t);
        DataSource *listSource = registry.add(&list);
        list.open();
        for (const QString &e : extensionRows()) {
            list.append();
            list.setValue(QStringLiteral("Extension"), e);
            list.post();
        }
        t.open();
        t.append();
        // One value per field in order. 1 for the Boolean shows as checked, 0xFF shows as "red" in
        // the colour combo, and ".csv" is a row of the lookup list.
        const QVariantList first{1, "egy", 3, 1, 2.5, 45000.5, 0xFF, ".csv"};
        for (int i = 0; i < first.size(); ++i)
            t.setValue(t.fields()[i].name, first[i]);
        t.post();
        t.append(); // the second record is empty but for its key
        t.setValue(QStringLiteral("id"), 2);
        t.post();
        t.first();

        QWidget window;
        // Hungarian formatting is why the float shows as "2,5".
        window.setLocale(QLocale(QLocale::Hungarian, QLocale::Hungary));
        auto *line = new QLineEdit(&window);
        auto *spin = new QSpinBox(&window);
        auto *check = new QCheckBox(&window);
        auto *number = new NumberEdit(&window);
        auto *when = new QDateTimeEdit(&window);
        auto *colour = new ColorCombo(&window);
        auto *ext = new QComboBox(&window);
        spin->setRange(-1000, 1000);
        // The extension combo is bound through the list's Extension field both for its key and for
        // the text it shows.
        const QList<FieldBinding *> bindings{bindField(line, source, QStringLiteral("Nev")),
                                             bindField(spin, source, QStringLiteral("Db")),
                                             bindField(check, source, QStringLiteral("Kesz")),
                                             bindField(number, source, QStringLiteral("Ertek")),
                                             bindField(when, source, QStringLiteral("Mikor")),
                                             bindField(colour, source, QStringLiteral("Szin")),
                                             bindLookup(ext, source, QStringLiteral("Ext"),
                                                        listSource, QStringLiteral("Extension"),
                                                        QStringLiteral("Extension"))};
        // userEdited fires only for changes the user makes, so it stays at zero while records are
        // merely shown.
        QSignalSpy userEdits(bindings[0]->link(), &FieldLink::userEdited);
        const auto shown = [&] {
            return QStringList{line->text(),      spin->text(), check->isChecked() ? "1" : "0",
                               number->text(),    when->text(), colour->currentText(),
                               ext->currentText()};
        };
        QCOMPARE(shown(), (QStringList{"egy", "3", "1", "2,5", when->text(), "red", ".csv"}));
        QCOMPARE(when->dateTime(), QDateTime(QDate(2023, 3, 15), QTime(12, 0), Qt::UTC));
        QCOMPARE(t.state(), Table::State::Browse);
        t.next();
        // An empty record clears every widget. The date-time edit shows a single space for a null
        // value.
        QCOMPARE(shown(), (QStringList{"", "", "0", "", " ", "", ""}));
        QCOMPARE(t.state(), Table::State::Browse); // nothing came back from the editors
        t.first();
        QCOMPARE(t.state(), Table::State::Browse);
        QCOMPARE(userEdits.count(), 0);

        // A colour outside the list gets an entry of its own.
        t.edit();
        t.setValue(QStringLiteral("Szin"), 0x123456);
        QCOMPARE(colour->currentText(), QStringLiteral("#563412"));
        t.cancel();
        QCOMPARE(colour->currentText(), QStringLiteral("red"));
    }

    // Each kind of bound widget writes at a different moment. The text line waits for
    // updateRecord, the number edit writes on Return, the check box on click and the date-time
    // edit on clear. The count line writes on focus loss and reports a refused value.
    void boundEditorsWriteTheUsersInput()
    {
        Table t(QString(), {wideStr(QStringLiteral("Nev"), 20),
                            intField(QStringLiteral("Db")),
                            {QStringLiteral("Kesz"), FieldType::Boolean},
                            floatField(QStringLiteral("Ertek")),
                            dateTimeField(QStringLiteral("Mikor"))});
        t.setObjectName(QStringLiteral("RowsT"));
        DataRegistry registry;
        DataSource *source = registry.add(&t);
        t.open();
        t.append();
        t.setValue(QStringLiteral("Mikor"), 45000.0);
        t.post();

        QWidget window;
        window.setLocale(QLocale(QLocale::Hungarian, QLocale::Hungary));
        auto *line = new QLineEdit(&window);
        auto *number = new NumberEdit(&window);
        auto *count = new QLineEdit(&window);
        auto *check = new QCheckBox(&window);
        auto *when = new QDateTimeEdit(&window);
        FieldBinding *lineBinding = bindField(line, source, QStringLiteral("Nev"));
        FieldBinding *numberBinding = bindField(number, source, QStringLiteral("Ertek"));
        FieldBinding *countBinding = bindField(count, source, QStringLiteral("Db"));
        bindField(check, source, QStringLiteral("Kesz"));
        // The extra `true` lets this date-time binding clear the field to null. Backspace then
        // leaves it null, shown as " ".
        bindField(when, source, QStringLiteral("Mikor"), true);
        QSignalSpy failures(countBinding, &FieldBinding::writeFailed);

        // Text is written when the user is done with it; typing starts the edit.
        QTest::keyClicks(line, QStringLiteral("Bela"));
        // The first keystroke already starts the edit, but the field stays null until
        // updateRecord.
        QCOMPARE(t.state(), Table::State::Edit);
        QVERIFY(t.isNull(QStringLiteral("Nev")));
        lineBinding->link()->updateRecord();
        QCOMPARE(t.text(QStringLiteral("Nev")), QStringLiteral("Bela"));
        QTest::keyClicks(number, QStringLiteral("1,25"));
        QTest::keyClick(number, Qt::Key_Return);
        QCOMPARE(t.asFloat(QStringLiteral("Ertek")), 1.25);
        // The widget takes "1,25" in Hungarian form, while the link's text holds the value in
        // "1.25" form.
        QCOMPARE(numberBinding->link()->text(), QStringLiteral("1.25"));

        check->click();
        QCOMPARE(t.asInt(QStringLiteral("Kesz")), 1);
        when->setFocus();
        QTest::keyClick(when, Qt::Key_Backspace);
        QVERIFY(t.isNull(QStringLiteral("Mikor")));
        QCOMPARE(when->text(), QStringLiteral(" "));

        // Input the field refuses is reported, and stays for the user to correct.
        QTest::keyClicks(count, QStringLiteral("sok"));
        // Leaving the box by Tab ends the input and triggers the write. "sok" is refused, so
        // writeFailed fires once, the text stays and the field stays null.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(count, &leave);
        QCOMPARE(failures.count(), 1);
        QCOMPARE(count->text(), QStringLiteral("sok"));
        QVERIFY(t.isNull(QStringLiteral("Db")));
        QVERIFY_THROWS_EXCEPTION(DbError, countBinding->link()->updateRecord());
        // Leaving the window is not the end of the input.
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(count, &away);
        QCOMPARE(failures.count(), 1);
        // Cancelling the edit brings the empty stored value back into the box.
        t.cancel();
        QCOMPARE(count->text(), QString());
    }
};

QTEST_MAIN(TestEditor)
#include "test_editor.moc"
