#include "Tables.h"

namespace vantrel {

static FieldDef labelled(FieldDef f, const QString &label, int width = 0, bool visible = true)
{
    f.label = label;
    f.displayWidth = width;
    f.visible = visible;
    return f;
}

static FieldDef hiddenKey()
{
    FieldDef f = largeInt(QStringLiteral("id"));
    f.displayWidth = 10;
    f.visible = false;
    return f;
}

FieldDefs loadTableFields()
{
    FieldDef ext = labelled(wideStr(QStringLiteral("Extension"), 10), QStringLiteral("Fájl kiterjesztés"), 5);
    ext.lookupDataSet = QStringLiteral("ExtensionT");
    ext.lookupKeyFields = QStringLiteral("Extension");
    ext.lookupResultField = QStringLiteral("Extension");
    FieldDef save = labelled(wideStr(QStringLiteral("savepath"), 250), QStringLiteral("Mentés útvonala"), 64);
    save.lookupKeyFields = QStringLiteral("Directory"); // shown in a folder picker
    return {
        hiddenKey(),
        labelled(wideStr(QStringLiteral("name"), 50), QStringLiteral("Kapcsolat neve"), 25),
        labelled(wideStr(QStringLiteral("IpAddress"), 20), QStringLiteral("Ip cím"), 14),
        labelled(wideStr(QStringLiteral("Port"), 20), QString(), 5),
        labelled(wideStr(QStringLiteral("url"), 250), QStringLiteral("Hálózati elérési út (url)"), 40),
        ext,
        save,
    };
}

FieldDefs grafikonFields()
{
    auto hidden = [](FieldDef f) { f.visible = false; return f; };
    return {
        hiddenKey(),
        largeInt(QStringLiteral("LoadTableId")),
        wideStr(QStringLiteral("Grafikon"), 30),
        largeInt(QStringLiteral("Tree")),
        hidden(dateTimeField(QStringLiteral("StartTime"))),
        hidden(dateTimeField(QStringLiteral("EndTime"))),
        floatField(QStringLiteral("Intervallum")),
        hidden(largeInt(QStringLiteral("Rights"))),
        hidden(floatField(QStringLiteral("MinimumLeft"))),
        hidden(floatField(QStringLiteral("MaximumLeft"))),
        hidden(floatField(QStringLiteral("MinimumRight"))),
        hidden(floatField(QStringLiteral("MaximumRight"))),
        largeInt(QStringLiteral("Dim3")),
        labelled(largeInt(QStringLiteral("BackGroundColor")), QStringLiteral("Háttér"), 20),
        labelled(largeInt(QStringLiteral("ForeColor")), QStringLiteral("Betűszín"), 20),
        hidden(largeInt(QStringLiteral("EmphaSized"))),
        largeInt(QStringLiteral("Trend")),
        largeInt(QStringLiteral("OnlyTreeRoot")),
        hidden(largeInt(QStringLiteral("GIndex"))),
        labelled(largeInt(QStringLiteral("GridColor")), QStringLiteral("Rács szín jobb lépték"), 20),
        labelled(largeInt(QStringLiteral("GridLeftColor")), QStringLiteral("Rács szín bal"), 20),
        largeInt(QStringLiteral("MinMax")),
    };
}

FieldDefs grafikonLinesFields()
{
    FieldDef emph = largeInt(QStringLiteral("EmphaSized"));
    emph.visible = false;
    return {
        hiddenKey(),
        largeInt(QStringLiteral("GrafikonID")),
        largeInt(QStringLiteral("ValueID")),
        labelled(largeInt(QStringLiteral("Color")), QStringLiteral("Szín")),
        labelled(largeInt(QStringLiteral("LineStyle")), QStringLiteral("Stílus")),
        labelled(largeInt(QStringLiteral("LineWidth")), QStringLiteral("Szélesség")),
        labelled(largeInt(QStringLiteral("PointStyle")), QStringLiteral("Pontok")),
        largeInt(QStringLiteral("LIndex")),
        largeInt(QStringLiteral("LeftAxis")),
        largeInt(QStringLiteral("Visible")),
        floatField(QStringLiteral("Offset")),
        largeInt(QStringLiteral("Smooth")),
        floatField(QStringLiteral("TimeOffset")),
        labelled(wideStr(QStringLiteral("ValueName"), 100), QString(), 25),
        emph,
        largeInt(QStringLiteral("Average")),
        largeInt(QStringLiteral("Stair")),
        largeInt(QStringLiteral("Invert")),
        largeInt(QStringLiteral("GStyle")),
        wideStr(QStringLiteral("Directory"), 250),
    };
}

FieldDefs extensionFields() { return {wideStr(QStringLiteral("Extension"), 20)}; }
FieldDefs intervallFields() { return {wideStr(QStringLiteral("IdoStr"), 10), floatField(QStringLiteral("IdoValue"))}; }
FieldDefs idStyleFields() { return {largeInt(QStringLiteral("ID")), wideStr(QStringLiteral("Style"), 30)}; }
FieldDefs filterFields() { return {intField(QStringLiteral("GrafikonID"))}; }

FieldDefs gMinMaxFields()
{
    FieldDef valueId = largeInt(QStringLiteral("ValueId"));
    valueId.visible = false;
    return {wideStr(QStringLiteral("Grafikon"), 30), floatField(QStringLiteral("Now")),
            floatField(QStringLiteral("Maximum")), floatField(QStringLiteral("AvgValue")),
            floatField(QStringLiteral("Minimum")), largeInt(QStringLiteral("Color")), valueId};
}

QStringList extensionRows()
{
    return {QStringLiteral(".dat"), QStringLiteral(".csv"), QStringLiteral(".xls"), QStringLiteral(".log")};
}

QList<QPair<QString, double>> intervallRows()
{
    // "1 óra" and "2 óra" carry the values the stored charts were made with.
    return {
        {QStringLiteral("10 perc"), 10.0 / 1440}, {QStringLiteral("15 perc"), 15.0 / 1440},
        {QStringLiteral("30 perc"), 30.0 / 1440}, {QStringLiteral("1 óra"), 0.0417},
        {QStringLiteral("2 óra"), 0.0824},        {QStringLiteral("3 óra"), 0.125},
        {QStringLiteral("6 óra"), 0.25},          {QStringLiteral("12 óra"), 0.5},
        {QStringLiteral("1 nap"), 1},             {QStringLiteral("2 nap"), 2},
        {QStringLiteral("3 nap"), 3},             {QStringLiteral("7 nap"), 7},
        {QStringLiteral("14 nap"), 14},           {QStringLiteral("30 nap"), 30},
        {QStringLiteral("62 nap"), 62},           {QStringLiteral("124 nap"), 124},
        {QStringLiteral("366 nap"), 366},
    };
}

} // namespace vantrel
