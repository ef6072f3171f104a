/*
 * Builds the field definition lists of the stored tables and of the lookup lists, and the fixed
 * rows the lookup lists receive. Each list comes from the field factories (largeInt, wideStr,
 * floatField, dateTimeField, intField), adjusted for label, display width, visibility or lookup.
 * The order of each list is the column order, which fieldIndex() and the table model's columns
 * follow.
 */
#include "Tables.h"
#include "Columns.h"
#include "Table.h"

namespace vantrel {

// Takes the definition by value and returns the adjusted copy, so calls can nest inside an
// initializer list. The width defaults to 0.
static FieldDef labelled(FieldDef f, const QString &label, int width = 0, bool visible = true)
{
    f.label = label;
    f.displayWidth = width;
    f.visible = visible;
    return f;
}

// The first column of each stored table: the id, hidden, with display width 10.
static FieldDef hiddenKey()
{
    FieldDef f = largeInt(Col::id);
    f.displayWidth = 10;
    f.visible = false;
    return f;
}

FieldDefs loadTableFields()
{
    // Set up as a lookup into the ExtensionT data set, using ListCol::Extension as both key and
    // result column.
    FieldDef ext =
        labelled(wideStr(ConnectionCol::Extension, 10), QStringLiteral("Fájl kiterjesztés"), 5);
    ext.lookupDataSet = QStringLiteral("ExtensionT");
    ext.lookupKeyFields = ListCol::Extension;
    ext.lookupResultField = ListCol::Extension;
    FieldDef save =
        labelled(wideStr(ConnectionCol::savepath, 250), QStringLiteral("Mentés útvonala"), 64);
    // Only a lookup key is set here; no lookup data set is named.
    save.lookupKeyFields = kDirectoryMarker;
    return {
        hiddenKey(),
        labelled(wideStr(ConnectionCol::name, 50), QStringLiteral("Kapcsolat neve"), 25),
        labelled(wideStr(ConnectionCol::IpAddress, 20), QStringLiteral("Ip cím"), 14),
        labelled(wideStr(ConnectionCol::Port, 20), QString(), 5),
        labelled(wideStr(ConnectionCol::url, 250), QStringLiteral("Hálózati elérési út (url)"), 40),
        ext,
        save,
    };
}

ConnectionRecord readConnection(const Table &loadTable)
{
    // The values go in ConnectionRecord's member order. The id stays a QVariant, so a null id
    // remains null, while text() turns every other null into an empty string.
    return {loadTable.value(Col::id),
            loadTable.text(ConnectionCol::name),
            loadTable.text(ConnectionCol::IpAddress),
            loadTable.text(ConnectionCol::Port),
            loadTable.text(ConnectionCol::url),
            loadTable.text(ConnectionCol::Extension),
            loadTable.text(ConnectionCol::savepath)};
}

FieldDefs grafikonFields()
{
    // Hides a field while keeping its place in the column order.
    auto hidden = [](FieldDef f) {
        f.visible = false;
        return f;
    };
    // The chart table's columns in order. Times, rights, axis limits, emphasis and GIndex are kept
    // but hidden from grids.
    return {
        hiddenKey(),
        largeInt(ChartCol::LoadTableId),
        wideStr(ChartCol::Grafikon, 30),
        largeInt(ChartCol::Tree),
        hidden(dateTimeField(ChartCol::StartTime)),
        hidden(dateTimeField(ChartCol::EndTime)),
        floatField(ChartCol::Intervallum),
        hidden(largeInt(ChartCol::Rights)),
        hidden(floatField(ChartCol::MinimumLeft)),
        hidden(floatField(ChartCol::MaximumLeft)),
        hidden(floatField(ChartCol::MinimumRight)),
        hidden(floatField(ChartCol::MaximumRight)),
        largeInt(ChartCol::Dim3),
        labelled(largeInt(ChartCol::BackGroundColor), QStringLiteral("Háttér"), 20),
        labelled(largeInt(ChartCol::ForeColor), QStringLiteral("Betűszín"), 20),
        hidden(largeInt(ChartCol::EmphaSized)),
        largeInt(ChartCol::Trend),
        largeInt(ChartCol::OnlyTreeRoot),
        hidden(largeInt(ChartCol::GIndex)),
        labelled(largeInt(ChartCol::GridColor), QStringLiteral("Rács szín jobb lépték"), 20),
        labelled(largeInt(ChartCol::GridLeftColor), QStringLiteral("Rács szín bal"), 20),
        largeInt(ChartCol::MinMax),
    };
}

FieldDefs grafikonLinesFields()
{
    FieldDef emph = largeInt(LineCol::EmphaSized);
    emph.visible = false;
    return {
        hiddenKey(),
        largeInt(LineCol::GrafikonID),
        largeInt(LineCol::ValueID),
        labelled(largeInt(LineCol::Color), QStringLiteral("Szín")),
        labelled(largeInt(LineCol::LineStyle), QStringLiteral("Stílus")),
        labelled(largeInt(LineCol::LineWidth), QStringLiteral("Szélesség")),
        labelled(largeInt(LineCol::PointStyle), QStringLiteral("Pontok")),
        largeInt(LineCol::LIndex),
        largeInt(LineCol::LeftAxis),
        largeInt(LineCol::Visible),
        floatField(LineCol::Offset),
        largeInt(LineCol::Smooth),
        floatField(LineCol::TimeOffset),
        labelled(wideStr(LineCol::ValueName, 100), QString(), 25),
        emph,
        largeInt(LineCol::Average),
        largeInt(LineCol::Stair),
        largeInt(LineCol::Invert),
        largeInt(LineCol::GStyle),
        wideStr(LineCol::Directory, 250),
    };
}

FieldDefs extensionFields() { return {wideStr(ListCol::Extension, 20)}; }
FieldDefs intervallFields()
{
    return {wideStr(ListCol::IdoStr, 10), floatField(ListCol::IdoValue)};
}
FieldDefs idStyleFields() { return {largeInt(ListCol::ID), wideStr(ListCol::Style, 30)}; }
FieldDefs filterFields() { return {intField(ListCol::GrafikonID)}; }

FieldDefs gMinMaxFields()
{
    // The value id is the last column and is hidden.
    FieldDef valueId = largeInt(StatCol::ValueId);
    valueId.visible = false;
    return {wideStr(StatCol::Grafikon, 30),
            floatField(StatCol::Now),
            floatField(StatCol::Maximum),
            floatField(StatCol::AvgValue),
            floatField(StatCol::Minimum),
            largeInt(StatCol::Color),
            valueId};
}

QStringList extensionRows()
{
    // Each entry is a dot plus three lowercase letters, four characters in all, which fits the
    // extension rule checked in ConnectionCheck.
    return {QStringLiteral(".dat"), QStringLiteral(".csv"), QStringLiteral(".xls"),
            QStringLiteral(".log")};
}

// The values are days: 10.0 / 1440 is ten minutes as a fraction of a 1440-minute day, about
// 0.00694.
QList<QPair<QString, double>> intervallRows()
{
    // "1 óra" and "2 óra" carry the values the stored charts were made with.
    return {
        {QStringLiteral("10 perc"), 10.0 / 1440},
        {QStringLiteral("15 perc"), 15.0 / 1440},
        {QStringLiteral("30 perc"), 30.0 / 1440},
        {QStringLiteral("1 óra"), 0.0417},
        {QStringLiteral("2 óra"), 0.0824},
        {QStringLiteral("3 óra"), 0.125},
        {QStringLiteral("6 óra"), 0.25},
        {QStringLiteral("12 óra"), 0.5},
        {QStringLiteral("1 nap"), 1},
        {QStringLiteral("2 nap"), 2},
        {QStringLiteral("3 nap"), 3},
        {QStringLiteral("7 nap"), 7},
        {QStringLiteral("14 nap"), 14},
        {QStringLiteral("30 nap"), 30},
        {QStringLiteral("62 nap"), 62},
        {QStringLiteral("124 nap"), 124},
        {QStringLiteral("366 nap"), 366},
    };
}

QList<QPair<QString, double>> intervall2Rows()
{
    // Exact day fractions: an hour of 0.0417 days would lay a line shifted
    // by it 2.88 s off the hour.
    return {
        {QStringLiteral("0"), 0},       {QStringLiteral("1 óra"), 1.0 / 24},
        {QStringLiteral("1 nap"), 1},   {QStringLiteral("1 hét"), 7},
        {QStringLiteral("30 nap"), 30}, {QStringLiteral("1 év"), 365},
    };
}

QList<QPair<qint64, QString>> avgRows()
{
    // 0 is what chart generation writes: a line drawn from its samples.
    return {
        {0, QStringLiteral("nincs")}, {1, QStringLiteral("1 perc")}, {2, QStringLiteral("10 perc")},
        {3, QStringLiteral("1 óra")}, {4, QStringLiteral("1 nap")},
    };
}

} // namespace vantrel
