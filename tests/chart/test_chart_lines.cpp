// The chart's lines: the line grid, its tool bar and the line dialog.
#include "ChartTabFixture.h"
#include "chart/view/VarFindForm.h"
#include "editor/view/FieldEditors.h"
#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

using namespace vantrel;
using testchart::Line;
using testchart::series;

// The fixture supplies core, tab, dir and ui. Each private slot is one Qt Test function; a slot
// named with _data supplies the rows for the slot of the same name.
class TestChartLines : public ChartTabFixture {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init before each test function and cleanup after it, so every slot starts from
    // a fresh fixture. These slots only forward to the fixture.
    void init() { ChartTabFixture::init(); }
    void cleanup() { ChartTabFixture::cleanup(); }

    // Each row gives the scripted answers the fake interaction returns to the confirmation box,
    // and whether the first line should then be gone. The empty list stands for a box closed
    // without a button, which must leave the line like No does.
    void deleteLine_data()
    {
        QTest::addColumn<QList<UserInteraction::Button>>("answers"); // none: the box was closed
        QTest::addColumn<bool>("deleted");
        QTest::newRow("Yes") << QList<UserInteraction::Button>{UserInteraction::Yes} << true;
        QTest::newRow("No") << QList<UserInteraction::Button>{UserInteraction::No} << false;
        QTest::newRow("closed") << QList<UserInteraction::Button>{} << false;
    }
    void deleteLine()
    {
        QFETCH(QList<UserInteraction::Button>, answers);
        QFETCH(bool, deleted);
        testchart::addChart(*core, dir->path(), QStringLiteral("D"), {},
                            {Line{{}, series(1600000000, {1})}, Line{{}, series(1600000000, {2})}});
        tab->StartGrafikonBtn->click();
        QCOMPARE(tab->DBChart1->plottableCount(), 2);
        // The ids are taken before the delete, so the expected result is the same list without its
        // first entry (mid(1)). first() makes the first line the current row that the delete
        // button acts on.
        const QList<qint64> before = lineIds();
        core->GrafikonLinesT().first();
        ui.answers = answers;
        tab->GrafikonDelLineBtn->click();

        // Exactly one question is asked whatever the answer. Its text, icon, Yes/No buttons and No
        // as default are all checked.
        QCOMPARE(ui.questions.size(), 1);
        const UserInteraction::Question &q = ui.questions.first();
        QCOMPARE(q.text, QStringLiteral("Biztosan törölni akarod?"));
        QCOMPARE(q.icon, UserInteraction::Icon::Confirmation);
        QCOMPARE(q.buttons, int(UserInteraction::Yes | UserInteraction::No));
        QCOMPARE(q.defaultButton, UserInteraction::No);
        QCOMPARE(lineIds(), deleted ? before.mid(1) : before);
        // Closing and reopening the table reloads it from the database, so the repeated comparison
        // proves the delete was written at once and not only held in the open table.
        core->GrafikonLinesT().close(); // stored at once
        core->GrafikonLinesT().open();
        QCOMPARE(lineIds(), deleted ? before.mid(1) : before);
        // The chart keeps the series until the next drawing.
        QCOMPARE(tab->DBChart1->plottableCount(), 2);
        // Only a new drawing rebuilds the series: still two, or one after a confirmed delete.
        tab->StartGrafikonBtn->click();
        QCOMPARE(tab->DBChart1->plottableCount(), deleted ? 1 : 2);
    }

    // Long lists open with 25 rows, not over the whole screen.
    void listsShowTwentyFiveRows()
    {
        testchart::addChart(*core, dir->path(), QStringLiteral("Rows"), {},
                            {Line{{}, series(1600000000, {1})}});
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        QTableView *grid = tab->GrafikonLinesGrid;
        // Editing the Color cell opens the delegate's editor inside the viewport, which is why
        // findChild on the viewport finds the ColorCombo.
        grid->edit(grid->model()->index(0, modelColumn(grid, "Color")));
        auto *colors = grid->viewport()->findChild<ColorCombo *>();
        QVERIFY(colors);
        colors->showPopup();
        QAbstractItemView *list = colors->view();
        QTRY_VERIFY(list->isVisible());
        // The popup's visible area must be 25 rows to within less than one row's height. With 20
        // px rows, anything from 481 to 519 px passes. A count over 25 makes sure the limit, not
        // the number of colours, sets the height.
        const int rowHeight = list->sizeHintForRow(0);
        QVERIFY(colors->count() > 25);
        QVERIFY2(qAbs(list->viewport()->height() - 25 * rowHeight) < rowHeight,
                 qPrintable(QStringLiteral("%1 px for rows of %2 px")
                                .arg(list->viewport()->height())
                                .arg(rowHeight)));
        // Closing the popup leaves no open list behind the shown tab.
        colors->hidePopup();
    }

    // Headers narrower than their captions tell them whole as tooltips.
    void clippedHeadersTellTheirCaptions()
    {
        QTableView *grid = tab->GrafikonLinesGrid;
        // The caption must be wider than its column in the header font; only then is the text
        // really clipped and the tooltip check meaningful.
        for (const char *field : {"LineWidth", "LeftAxis"}) {
            const int column = modelColumn(grid, field);
            const QString caption = grid->model()->headerData(column, Qt::Horizontal).toString();
            QVERIFY(QFontMetrics(grid->horizontalHeader()->font()).horizontalAdvance(caption)
                    > grid->columnWidth(column));
            QCOMPARE(grid->model()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(),
                     caption);
        }
        // The two fixed widths, 40 and 32 px, are what clip these captions.
        QCOMPARE(grid->columnWidth(modelColumn(grid, "LineWidth")), 40);
        QCOMPARE(grid->columnWidth(modelColumn(grid, "LeftAxis")), 32);
    }

    // There are three cases. Only OK after changes may store anything; Cancel after changes and OK
    // without changes must leave the row as it was.
    void lineDialog_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("ok");
        QTest::newRow("OKÉ without changes") << false << true;
        QTest::newRow("Mégse after changes") << true << false;
        QTest::newRow("OKÉ after changes") << true << true;
    }
    void lineDialog()
    {
        QFETCH(bool, edit);
        QFETCH(bool, ok);
        testchart::addChart(
            *core, dir->path(), QStringLiteral("L"), {},
            {Line{
                {{"Color", 32768}, {"LeftAxis", 1}, {"Stair", -1}, {"Invert", 0}, {"LineWidth", 3}},
                series(1600000000, {1})}});
        Table &L = core->GrafikonLinesT();
        const Table::Row before = L.rows().first();
        bool seen = false;
        // The dialog is modal, so the click below blocks in the dialog's own event loop. This
        // zero-delay single shot runs inside that loop, finds the dialog as the active modal
        // widget and drives it. seen proves it ran before the click returned.
        QTimer::singleShot(0, this, [&] {
            auto *form = qobject_cast<TVarFindForm *>(QApplication::activeModalWidget());
            QVERIFY(form);
            seen = true;
            QCOMPARE(form->windowTitle(), QStringLiteral("Grafikon vonal tulajdonságok"));
            // Loaded from the line: a stored -1 shows as ticked.
            QVERIFY(form->Stair->isChecked());
            QVERIFY(form->InverzStair->isEnabled());
            QCOMPARE(form->findChild<ColorCombo *>("Color")->colorValue().toLongLong(), 32768);
            QVERIFY(form->findChild<QCheckBox *>("LeftAxis")->isChecked());
            QCOMPARE(form->findChild<QComboBox *>("LineWidth")->currentData().toLongLong(), 3);
            if (edit) {
                auto *color = form->findChild<ColorCombo *>("Color");
                pick(color, color->findData(qint64(255)));
                form->findChild<QCheckBox *>("LeftAxis")->click();
                form->findChild<QTimeEdit *>("TimeOffsetTime")->setTime(QTime(1, 30));
                // Stair is clicked twice, so it ends ticked as it started. Only Color, LeftAxis
                // and TimeOffset then differ from the stored line.
                form->Stair->click();
                QVERIFY(!form->InverzStair->isEnabled()); // "Inverz" only with "Lépcsős"
                form->Stair->click();
                QVERIFY(form->InverzStair->isEnabled());
            }
            (ok ? form->OkButton : form->CancelButton)->click();
        });
        tab->GrafikonModLineBtn->click();
        QVERIFY(seen);
        Table::Row after = L.rows().first();
        const bool changed = edit && ok;
        // After a save, the three edited fields are checked and then copied back from before. The
        // whole-row comparison that follows thus asserts every other field kept its stored value.
        if (changed) {
            QCOMPARE(L.asInt64("Color"), 255);
            QCOMPARE(L.asInt64("LeftAxis"), 0);
            // The time editor's 1:30 is stored as a fraction of a day: 1.5 h / 24 = 0.0625.
            QCOMPARE(L.asFloat("TimeOffset"), 1.5 / 24);
            // What the user did not change stays, a -1 included.
            for (const char *field : {"Color", "LeftAxis", "TimeOffset"})
                after[L.fieldIndex(field)] = before[L.fieldIndex(field)];
        }
        QCOMPARE(after, before);
        // The row is reread from storage: Stair is -1 in all three cases, including the one that
        // saved.
        L.close();
        L.open();
        QCOMPARE(L.asInt64("Stair"), -1);
        QCOMPARE(L.asInt64("Color"), changed ? 255 : 32768);
        // The start timer runs only when a change was stored, so only in the OK-after-changes
        // case.
        QCOMPARE(tab->logic->GrafikonStartTimer.isActive(), changed);
    }

    // The line dialog opens where it was closed: its stored place does not
    // creep by the height of its frame at every opening (seen with a window
    // manager that frames the dialog).
    void lineDialogOpensWhereItWasClosed()
    {
        testchart::addChart(*core, dir->path(), QStringLiteral("Place"), {},
                            {Line{{}, series(1600000000, {1})}});
        // The placement goes to an ini file in the test's folder, so the test can read back what
        // the dialog stores.
        tab->placementFile = dir->filePath(QStringLiteral("vantrel.ini"));
        QList<QPoint> opened, stored;
        // The dialog is opened three times. At the first opening it is moved to 120,140 before
        // Cancel; the second and third must open and store exactly there. A round trip that
        // shifted the point by the frame height would fail here.
        for (int i = 0; i < 3; ++i) {
            QTimer::singleShot(0, this, [&] {
                auto *form = qobject_cast<TVarFindForm *>(QApplication::activeModalWidget());
                QVERIFY(form);
                QVERIFY(QTest::qWaitForWindowExposed(form));
                opened << form->pos();
                if (i == 0)
                    form->move(120, 140);
                form->CancelButton->click();
            });
            tab->GrafikonModLineBtn->click();
            // The ini is read after each closing: keys Left and Top under the TVarFindForm group.
            QSettings ini(tab->placementFile, QSettings::IniFormat);
            stored << QPoint(ini.value("TVarFindForm/Left").toInt(),
                             ini.value("TVarFindForm/Top").toInt());
        }
        QCOMPARE(stored, (QList<QPoint>{{120, 140}, {120, 140}, {120, 140}}));
        QCOMPARE(opened.mid(1), (QList<QPoint>{{120, 140}, {120, 140}}));
        // The stored place is the frame's: the dialog takes it before it is
        // shown, where the window system reads it so. (Moved once shown, the
        // inside would go there and the frame above it.)
        TVarFindForm form({core->source("AvgS"), core->source("Intervall2S")}, tab->placementFile);
        // A dialog built directly with the same file already has the stored point as its pos
        // before it is ever shown.
        QCOMPARE(form.pos(), QPoint(120, 140));
    }

    // "Inverz" can be ticked on a line that is not stepped until "Lépcsős"
    // first changes; from then on it follows "Lépcsős".
    void inverzEnabledUntilStairChanges()
    {
        testchart::addChart(*core, dir->path(), QStringLiteral("Inv"), {},
                            {Line{{{"Stair", 0}}, series(1600000000, {1})}});
        bool seen = false;
        QTimer::singleShot(0, this, [&] {
            auto *form = qobject_cast<TVarFindForm *>(QApplication::activeModalWidget());
            QVERIFY(form);
            seen = true;
            // The line is stored with Stair 0, so the dialog opens with Stair unticked and Inverz
            // still enabled. Ticking Stair keeps Inverz enabled; unticking it then disables
            // Inverz.
            QVERIFY(!form->Stair->isChecked());
            QVERIFY(form->InverzStair->isEnabled());
            form->Stair->click();
            QVERIFY(form->InverzStair->isEnabled());
            form->Stair->click();
            QVERIFY(!form->InverzStair->isEnabled());
            form->CancelButton->click();
        });
        tab->GrafikonModLineBtn->click();
        QVERIFY(seen);
    }

    void lineGridEditsInPlace()
    {
        testchart::addChart(*core, dir->path(), QStringLiteral("Grid"), {},
                            {Line{{{"Color", 32768}, {"LineStyle", 0}}, series(1600000000, {1})}});
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        QTableView *grid = tab->GrafikonLinesGrid;
        QStringList shown;
        // Visual positions are mapped to logical columns through the header, so the list follows
        // left-to-right order on screen and skips hidden columns.
        for (int visual = 0; visual < grid->model()->columnCount(); ++visual) {
            const int column = grid->horizontalHeader()->logicalIndex(visual);
            if (!grid->isColumnHidden(column))
                shown << grid->model()->headerData(column, Qt::Horizontal).toString();
        }
        QCOMPARE(shown, (QStringList{"ValueName", "Szín", "Stílus", "Szélesség", "LIndex",
                                     "Bal lépték", "Offset", "TimeOffset", "Average"}));

        const auto cell = [grid](const char *field) {
            return grid->model()->index(0, modelColumn(grid, field));
        };
        // A choice from a cell's list is stored at once.
        grid->edit(cell("Color"));
        auto *colors = grid->viewport()->findChild<ColorCombo *>();
        QVERIFY(colors);
        pick(colors, colors->findData(qint64(255)));
        // The committed ColorCombo is only deleted later. Flushing deferred deletes removes it, so
        // the next findChild finds the LineStyle combo and not the old editor.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the closed editor
        grid->edit(cell("LineStyle"));
        auto *styles = grid->viewport()->findChild<QComboBox *>();
        QVERIFY(styles);
        pick(styles, styles->findData(qint64(2)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A spin edit stores when it is left.
        grid->edit(cell("Offset"));
        auto *offset = grid->viewport()->findChild<QDoubleSpinBox *>();
        QVERIFY(offset);
        offset->setValue(1.5);
        QTest::keyClick(offset, Qt::Key_Return);
        QCoreApplication::processEvents(); // the view stores it queued

        // The stored settings are drawn without another click.
        QTRY_VERIFY(tab->DBChart1->plottableCount() > 0 && fieldsOf(tab->DBChart1->plottable(0))
                    && fieldsOf(tab->DBChart1->plottable(0))->Offset == 1.5);

        Table &L = core->GrafikonLinesT();
        // Browse state means no edit is left pending. One record means editing in place added no
        // row.
        QCOMPARE(L.state(), Table::State::Browse);
        L.close();
        L.open();
        QCOMPARE(L.asInt64("Color"), 255);
        QCOMPARE(L.asInt64("LineStyle"), 2);
        QCOMPARE(L.asFloat("Offset"), 1.5);
        QCOMPARE(L.recordCount(), 1);
    }

    // The grid's time offset shows the name of its row in the list of
    // offsets, or the stored days when no row holds them (the dialog's time
    // editor sets any value); a row picked from its list is stored at once.
    void lineGridTimeOffsetPicker_data()
    {
        // Each row holds the stored days, the text the cell shows, the list entry picked and the
        // days expected after the pick. 0.0417 is close to 1/24 (0.041666…) but not equal, so no
        // list row matches it and the raw number is shown.
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<double>("storedAfter");
        QTest::newRow("none to a week") << 0.0 << "0"
                                        << "1 hét" << 7.0;
        QTest::newRow("an hour to a year") << 1.0 / 24 << "1 óra"
                                           << "1 év" << 365.0;
        QTest::newRow("own value to an hour")
            << 1.5 / 24 << QString::number(1.5 / 24) << "1 óra" << 1.0 / 24;
        QTest::newRow("old hour of 0.0417") << 0.0417 << "0.0417"
                                            << "0" << 0.0;
    }
    void lineGridTimeOffsetPicker()
    {
        QFETCH(double, stored);
        QFETCH(QString, shown);
        QFETCH(QString, picked);
        QFETCH(double, storedAfter);
        testchart::addChart(*core, dir->path(), QStringLiteral("Off"), {},
                            {Line{{{"TimeOffset", stored}}, series(1600000000, {1})}});
        tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
        QTableView *grid = tab->GrafikonLinesGrid;
        const QModelIndex cell = grid->model()->index(0, modelColumn(grid, "TimeOffset"));
        // displayText is called with the C locale, so the shown numbers use a dot whatever the
        // system locale is.
        auto *delegate =
            qobject_cast<QStyledItemDelegate *>(grid->itemDelegateForColumn(cell.column()));
        QVERIFY(delegate);
        QCOMPARE(delegate->displayText(grid->model()->data(cell), QLocale::c()), shown);
        grid->edit(cell);
        auto *offsets = grid->viewport()->findChild<QComboBox *>();
        QVERIFY(offsets);
        // The offsets list holds six entries; every picked text must be one of them.
        QCOMPARE(offsets->count(), 6);
        pick(offsets, offsets->findText(picked));
        QCoreApplication::processEvents();
        Table &L = core->GrafikonLinesT();
        L.close();
        L.open();
        // A plain == is used rather than QCOMPARE, whose double comparison is fuzzy; 1/24 for "1
        // óra" must come back bit for bit.
        QVERIFY(L.asFloat("TimeOffset") == storedAfter); // exactly the row's days
    }

    void lineDialogFreesItselfWhenAsked()
    {
        // QPointer becomes null when the form is deleted, which is how a freed form is told from a
        // hidden one. The placement file is left empty here.
        QPointer<TVarFindForm> form =
            new TVarFindForm({core->source("AvgS"), core->source("Intervall2S")}, QString());
        QVERIFY(!form->FreeOnClose);
        form->show();
        form->close();
        // Any deletion on close would arrive as a deferred delete, so posted DeferredDelete events
        // are flushed before each check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form); // hidden, not freed
        form->FreeOnClose = true;
        form->show();
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!form);
    }
};

// QTEST_MAIN supplies main, which creates the application and runs every private slot. The moc
// include is needed because this Q_OBJECT class is declared in the .cpp.
QTEST_MAIN(TestChartLines)
#include "test_chart_lines.moc"
