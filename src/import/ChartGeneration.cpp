#include "ChartGeneration.h"
#include "db/Columns.h"
#include "db/Database.h"
#include "db/Table.h"
#include <QDir>
#include <QFileInfo>
#include <optional>

namespace vantrel {

CollectedFolders collectFolders(const QStringList &entries, const QString &savepath)
{
    static const QString arrow = QStringLiteral(" -> ");
    const QChar separator = QDir::separator();
    CollectedFolders found;
    for (const QString &entry : entries) {
        if (!entry.toLower().contains(QStringLiteral(".dat")))
            continue;
        const qsizetype arrowAt = entry.indexOf(arrow);
        const qsizetype from = arrowAt < 0 ? 0 : arrowAt + arrow.size();
        const qsizetype localAt = entry.indexOf(savepath, from);
        const QString path = localAt < 0 ? entry : entry.mid(localAt);
        if (path == savepath)
            continue;
        const QString folder = path.left(path.lastIndexOf(separator) + 1);
        QString name = folder.chopped(folder.endsWith(separator) ? 1 : 0);
        name = name.mid(name.lastIndexOf(separator) + 1);
        if (found.valueNames.contains(name))
            continue;
        found.valueNames << name;
        found.directories << folder;
    }
    return found;
}

qint64 linePaletteColor(int n)
{
    // red, blue, green, yellow, maroon, orange, purple, grey, aqua, navy
    static constexpr qint64 palette[] = {255,   16711680, 32768,   65535,    128,
                                         42495, 8388736,  8421504, 16776960, 8388608};
    return palette[n % 10];
}

int generatedLineStyle(int n) { return (n % 30) / 10; }

ChartGenerator::ChartGenerator(Database &db, Table &loadTable, Table &grafikon, Table &lines,
                               Table &filter)
    : m_db(db), m_load(loadTable), m_grafikon(grafikon), m_lines(lines), m_filter(filter)
{
}

void ChartGenerator::ToGrafikonBtnClick()
{
    const bool show = true;
    m_stopped = !downloadFirst();
    if (m_stopped)
        return;
    guardedStep(log, QStringLiteral("Hiba on Pages.ActivePageIndex: "), show,
                [&] { showChartTab(); });
    CollectedFolders folders;
    guardedStep(log, QStringLiteral("Hiba on DisableControls: "), show, [&] {
        m_lines.disableControls();
        m_grafikon.disableControls();
    });
    guardedStep(log, QStringLiteral("Hiba on Fl.Add, Gl.Add: "), show,
                [&] { folders = collectFolders(progressLines(), savepath()); });
    m_stopped = !storeChart(folders);
    if (m_stopped)
        restoreTables();
    else
        guardedStep(log, QStringLiteral("Hiba on FilterT.Edit: "), show, [&] { selectChart(); });
    guardedStep(log, QStringLiteral("Hiba on Gl, Fl.Free: "), show, [&] {
        m_grafikon.enableControls();
        m_lines.enableControls();
    });
    if (!m_stopped)
        guardedStep(log, QStringLiteral("Hiba on StartGrafikonBtn.Click: "), show,
                    [&] { startDrawing(); });
}

bool ChartGenerator::downloadFirst()
{
    try {
        // The list hands over only the download of the selected record.
        const QVariant record = m_load.value(Col::id);
        if (progressLines().isEmpty() || record.isNull() || listedFor() != record) {
            download();
            if (downloadBusy())
                return false; // it said so; the list holds nothing of this record
        }
    } catch (...) {
        // a failed download reports itself; generation goes on with what is there
    }
    // A download that failed before it met a file (a device that refused
    // it, a listing that never came) tells nothing of the device's folders:
    // a chart made of it would have no line and the window of no samples.
    // A whole download that met no file does make its chart.
    if (downloadWhole() || !collectFolders(progressLines(), savepath()).valueNames.isEmpty())
        return true;
    log(QStringLiteral("A letöltés hibával zárult, és egyetlen fájlt sem talált, ezért a "
                       "grafikon nem készült el, és nem is változott: ")
            + m_load.text(ConnectionCol::name),
        true);
    return false;
}

bool ChartGenerator::storeChart(const CollectedFolders &folders)
{
    const bool show = true;
    // From the search of the chart to the last line deleted, one write
    // transaction: each search reads what the database holds then, and no
    // other program writes in between, so runs at once give the rows of
    // runs one after another. Without the transaction, or without the
    // chart, the steps after it would write to whatever chart the cursor
    // stands on: the run ends instead, and the rollback undoes what it did.
    std::optional<WriteTransaction> transaction;
    if (!guardedStep(log, QStringLiteral("Hiba on Add to Grafikon: "), show, [&] {
            transaction.emplace(m_db);
            m_grafikon.refresh();
            findOrCreateChart();
        }))
        return false;
    guardedStep(log, QStringLiteral("Hiba on GrafikonLinesT Reopen: "), show, [&] {
        m_lines.close();
        m_lines.open();
    });
    guardedStep(log, QStringLiteral("Hiba on GrafikonLinesT Append: "), show,
                [&] { appendMissingLines(folders); });
    const QString deleteStep = QStringLiteral("Hiba on GrafikonLinesT Delete: ");
    guardedStep(log, deleteStep, show, [&] { deleteVanishedLines(folders, downloadWhole()); });
    return guardedStep(log, deleteStep, show, [&] { transaction->commit(); });
}

void ChartGenerator::restoreTables()
{
    for (Table *table : {&m_lines, &m_grafikon})
        table->cancel();
    for (Table *table : {&m_grafikon, &m_lines}) {
        try {
            if (table->isOpen())
                table->refresh();
        } catch (...) {
            // The run's reason was told; the tables show what they read last.
        }
    }
}

void ChartGenerator::findOrCreateChart()
{
    // The whole connection name is searched and stored, also past the
    // column's declared width, so a long name finds its chart again.
    const QString name = m_load.text(ConnectionCol::name);
    if (m_grafikon.locate(ChartCol::Grafikon, name))
        return;
    m_grafikon.append();
    m_grafikon.setValue(ChartCol::Grafikon, name);
    m_grafikon.setValue(ChartCol::LoadTableId, m_load.text(Col::id));
    m_grafikon.setValue(ChartCol::Intervallum, 1.0);
    m_grafikon.setValue(ChartCol::BackGroundColor, 12632256);
    m_grafikon.setValue(ChartCol::ForeColor, 0);
    m_grafikon.setValue(ChartCol::GridColor, 14737632);
    m_grafikon.setValue(ChartCol::GridLeftColor, 12632256);
    m_grafikon.post();
}

// Whether `stored` is what a column of `size` characters kept of `whole`
// when texts were still cut to it: its first size characters, of which the
// last may have been half of a character and read back as something else.
static bool cutFrom(const QString &stored, const QString &whole, qsizetype size)
{
    if (size <= 0 || stored.size() != size || whole.size() <= size)
        return false;
    return whole.startsWith(stored)
           || (whole.at(size - 1).isHighSurrogate() && whole.startsWith(stored.left(size - 1)));
}

// Finds the line of a value name, also one whose name was stored cut.
bool ChartGenerator::locateLine(const QString &valueName)
{
    if (m_lines.locate(LineCol::ValueName, valueName))
        return true;
    const qsizetype size = m_lines.field(LineCol::ValueName).size;
    if (valueName.size() <= size)
        return false;
    for (m_lines.first(); !m_lines.eof(); m_lines.next())
        if (cutFrom(m_lines.text(LineCol::ValueName), valueName, size))
            return true;
    return false;
}

// A found line keeps its values, but a name or folder stored cut becomes
// whole again: a cut folder is another folder, or none.
void ChartGenerator::repairCutLine(const QString &valueName, const QString &directory)
{
    const bool nameCut = m_lines.text(LineCol::ValueName) != valueName;
    const bool dirCut = cutFrom(m_lines.text(LineCol::Directory), directory,
                                m_lines.field(LineCol::Directory).size);
    if (!nameCut && !dirCut)
        return;
    m_lines.edit();
    if (nameCut)
        m_lines.setValue(LineCol::ValueName, valueName);
    if (dirCut)
        m_lines.setValue(LineCol::Directory, directory);
    m_lines.post();
}

void ChartGenerator::appendMissingLines(const CollectedFolders &folders)
{
    for (int k = 0; k < folders.valueNames.size(); ++k) {
        if (locateLine(folders.valueNames[k])) {
            repairCutLine(folders.valueNames[k], folders.directories[k]);
            continue;
        }
        const int n = m_lines.recordCount();
        m_lines.append();
        m_lines.setValue(LineCol::GrafikonID, m_grafikon.text(Col::id));
        m_lines.setValue(LineCol::ValueName, folders.valueNames[k]);
        m_lines.setValue(LineCol::Directory, folders.directories[k]);
        m_lines.setValue(LineCol::LIndex, n);
        m_lines.setValue(LineCol::Color, linePaletteColor(n));
        m_lines.setValue(LineCol::LineStyle, generatedLineStyle(n));
        m_lines.setValue(LineCol::LineWidth, 2);
        m_lines.setValue(LineCol::LeftAxis, 0);
        m_lines.setValue(LineCol::Offset, 0.0);
        m_lines.setValue(LineCol::Smooth, 0);
        m_lines.setValue(LineCol::Average, 0);
        m_lines.post();
    }
}

void ChartGenerator::deleteVanishedLines(const CollectedFolders &folders, bool wholeDownload)
{
    if (folders.valueNames.isEmpty())
        return;
    const QString chartId = m_grafikon.text(Col::id);
    QStringList kept;
    m_lines.first();
    while (!m_lines.eof()) {
        const QString name = m_lines.text(LineCol::ValueName);
        if (m_lines.text(LineCol::GrafikonID) == chartId && !folders.valueNames.contains(name)) {
            // A folder missing from a download that failed somewhere may
            // still be on the device: its line, with the user's settings,
            // goes only when the folder is gone from the disk as well.
            const QString folder = m_lines.text(LineCol::Directory);
            if (wholeDownload || (!folder.isEmpty() && !QFileInfo(folder).isDir())) {
                const int at = m_lines.recNo();
                m_lines.remove(); // the cursor stands on the line that followed
                if (m_lines.recNo() < at)
                    break; // none followed
                continue;
            }
            kept << name;
        }
        m_lines.next();
    }
    if (!kept.isEmpty())
        log(QStringLiteral("A letöltés hibával zárult, ezért megmaradtak azok a vonalak, amelyek "
                           "mappája nem volt a letöltöttek között: ")
                + kept.join(QStringLiteral(", ")),
            false);
}

void ChartGenerator::selectChart()
{
    m_filter.close();
    m_filter.open();
    m_filter.edit(); // on the empty table this appends the one row
    m_filter.setValue(ListCol::GrafikonID, m_grafikon.asInt(Col::id));
    m_filter.post();
}

} // namespace vantrel
