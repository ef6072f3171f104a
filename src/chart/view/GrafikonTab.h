#pragma once
#include "chart/CsvExportRun.h"
#include "chart/DrawProgress.h"
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QToolButton;

namespace vantrel {

class Workspace;
class ChartDrawer;
class ChartNavigator;
class ChartTabCore;
class ColorCombo;
class CursorReadout;
class NumberEdit;
class TDBChart;
class TImageList;
class TableModel;
class ViewFigures;

// The chart tab: the chart selector, the editors of the current chart
// definition, the start button with the progress display, the chart with
// its cursor read-out, the line grid with its tool bar, and the statistics
// panel. It wires these to the chart session: the chart, its drawing and
// the tab's core (ChartTabCore).
class TGrafikonTab : public QWidget, public DrawProgress {
    Q_OBJECT
public:
    TGrafikonTab(Workspace &core, QWidget *parent = nullptr);

    QComboBox *GrafikonID;
    QDateTimeEdit *GrafikonStartTime;
    QDateTimeEdit *GrafikonEndTime;
    QComboBox *GrafikonIntervallum;
    QComboBox *GrafikonEmphaSized;
    NumberEdit *GrafikonMinimumLeft;
    NumberEdit *GrafikonMaximumLeft;
    NumberEdit *GrafikonMinimumRight;
    NumberEdit *GrafikonMaximumRight;
    ColorCombo *GrafikonBackGroundColor;
    ColorCombo *GrafikonForeColor;
    ColorCombo *GrafikonGridLeftColor;
    ColorCombo *GrafikonGridColor;
    QCheckBox *GrafikonDim3;
    QPushButton *StartGrafikonBtn;
    QToolButton *SettingsBtn;
    QToolButton *PrintBtn;
    QToolButton *ExportBtn;
    QLabel *Info;
    // The span the chart shows, in figures, and the command that stores it
    // as the chart's window.
    QLabel *ViewSpanLabel;
    QToolButton *StoreViewBtn;
    QProgressBar *Bar;
    QProgressBar *TBar;
    TDBChart *DBChart1;
    CursorReadout *readout;
    QToolButton *GrafikonAddLineBtn;
    QToolButton *GrafikonModLineBtn;
    QToolButton *GrafikonDelLineBtn;
    QToolButton *GrafLineUpBtn;
    QToolButton *GrafLineDownBtn;
    QTableView *GrafikonLinesGrid;
    TImageList *VonalStyle;
    TImageList *VonalWidth;
    QWidget *GrafikonMinMaxPanel;
    QTableView *GMinMaxGrid;
    // The panel's figures of the visible span instead of the whole window.
    QCheckBox *GrafikonViewFigures;
    ViewFigures *viewFigures;
    ChartDrawer *drawer;
    ChartTabCore *logic;
    ChartNavigator *navigator;

    // The ini file where the line properties dialog keeps its position.
    QString placementFile;
    // Asks where to export; empty when cancelled. The file's extension
    // (.png, .pdf or .csv) chooses what is written. Replaceable for tests.
    std::function<QString()> chooseExportFile;
    // What a CSV export holds: the span in view or every sample, in rows of
    // samples or of times; none when cancelled. Replaceable for tests.
    struct CsvChoice {
        bool wholeSpan = false;
        bool wide = false;
    };
    std::function<std::optional<CsvChoice>()> chooseCsvOptions;
    // A CSV export estimated larger than this asks first.
    std::uint64_t largeExportBytes = 1000000000;
    // The CSV export running off the window's thread; none when none runs.
    CsvExportRun *csvExport() const { return m_csvExport; }

    void StartGrafikonBtnClick();
    void GrafikonAddLineBtnClick();
    void GrafikonModLineBtnClick();
    void GrafikonDelLineBtnClick();
    void ExportBtnClick();
    void PrintBtnClick();
    void StoreViewBtnClick();

    // The drawing's progress in Info, Bar (lines) and TBar (log files).
    void showInfo(const QString &text) override;
    void showLines(int position, int maximum) override;
    void showFiles(int position, int maximum) override;

private:
    QWidget *buildSelectorBar(Workspace &core);
    QWidget *buildSettingsBar(Workspace &core);
    QWidget *buildChartSplitter(Workspace &core);
    QWidget *buildLinePanel(Workspace &core);
    QWidget *buildMinMaxPanel(Workspace &core);
    void connectHandlers();
    QString askExportFile();
    std::optional<CsvChoice> askCsvOptions();
    void exportCsv(const QString &path);
    void csvExportEnded(const QString &failure, bool cancelled);
    void enableForChart();
    void showViewSpan();
    Workspace &m_core;
    QList<QWidget *> m_chartEditors; // enabled only while a chart is chosen
    QPointer<CsvExportRun> m_csvExport;
    QPointer<QProgressDialog> m_csvProgress;
};

} // namespace vantrel
