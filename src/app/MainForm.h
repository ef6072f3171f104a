#pragma once
#include "app/MessageBoxInteraction.h"
#include "workspace/Workspace.h"
#include <QMainWindow>
#include <memory>

class QTabWidget;
class QToolBar;
class QListWidget;
class QSettings;
class QLabel;
class QTimer;

namespace vantrel {

class TDownloadTab;
class TGrafikonTab;
class TStatusTab;
struct DayOpening;
class Downloader;
class LastChart;

// The main window: owns the core, lays out the tabs and wires widgets to the
// core's handlers. It computes nothing itself.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // stateFolder holds the database, the ini file and the LOG folder.
    explicit TMainForm(const QString &stateFolder, const QString &iniPath,
                       UserInteraction *ui = nullptr, QWidget *parent = nullptr);
    ~TMainForm() override;

    Workspace &core() { return *m_core; }
    QTabWidget *Pages = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QListWidget *ListBox1 = nullptr;
    TDownloadTab *DownloadTab = nullptr;
    TGrafikonTab *GrafikonTab = nullptr;
    TStatusTab *StatusTab = nullptr;

    void FormCreate();
    void DownloadBtnClick();
    void ToGrafikonBtnClick();
    // Shows a day of a connection's chart: the chart drawn over its window,
    // then zoomed to the day as a step of the chart's navigation.
    void openChartDay(const DayOpening &day);
    Downloader &downloader();
    void FormActivate();
    // Reads again what another program changed in the database; runs at
    // every activation of the window and on OthersTimer.
    void followOtherWriters();
    QTimer *OthersTimer = nullptr;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildDownloadTab();
    QWidget *buildGrafikonTab();
    QWidget *buildAboutTab();
    QWidget *buildStatusTab();
    // Reads the status again after a download or another program's write.
    void refreshStatus();
    quint64 m_statusDownloads = 0; // the downloads ended when it was last read
    void restorePlacement();
    void savePlacement();
    // Brings the window within its screen's available area.
    void fitScreen();

    MessageBoxInteraction m_boxes;
    std::unique_ptr<Workspace> m_core;
    QString m_iniPath;
    LastChart *m_lastChart = nullptr; // the chart brought back at start
    QLabel *m_version = nullptr;
    QLabel *m_dateLabel = nullptr;
    bool m_activationQueued = false;
    bool m_fitted = false;
};

} // namespace vantrel
