#pragma once
#include "editor/view/TorzsEdit.h"
#include "records/ConnectionRecord.h"
#include "records/DownloadResult.h"
#include <QElapsedTimer>
#include <QSet>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QListWidget;
class QSplitter;
class QTableView;
class QTimer;
class QToolBar;

namespace vantrel {

// How a line of the progress list is marked, under ListMarkRole; a line
// without a mark holds none.
constexpr int ListMarkRole = Qt::UserRole + 1;
enum class ListMark { UpToDate = 1, Failed, FolderFailed };

class Workspace;
class Downloader;
class DownloadConnection;
class ListBoxProgress;
class Table;
class TableModel;

// The download tab: the record commands, the download and the chart
// generation on a tool bar, the read-only grid of connection records and the
// progress list. The grid's current record is the one the buttons act on.
class TDownloadTab : public QWidget {
    Q_OBJECT
public:
    // mainWindow owns the record editor forms.
    TDownloadTab(Workspace &core, QWidget *mainWindow, QWidget *parent = nullptr);
    ~TDownloadTab() override;

    QToolBar *ToolBar1;
    QTableView *LoadGrid;
    QSplitter *Splitter1;
    QListWidget *ListBox1;
    // Beside the list: the counts of the download it shows, and the button
    // that ends a running one as closing the window does.
    QLabel *DownloadReport;
    QPushButton *StopBtn;
    Downloader &downloader();

    void AddGrafikonBtnClick();
    void EditGrafikonBtnClick();
    void DelGrafikonBtnClick();
    void DownloadBtnClick();
    void StopBtnClick();
    // A connection's download as "Grafikonba" takes it.
    struct Listed {
        ConnectionRecord connection;
        DownloadResult result;
    };
    // The download of the current connection that the list shows; when it
    // shows none (it is empty, or another connection's), the connection is
    // downloaded first. None when there is no connection, or its save
    // folder was busy (that was told).
    std::optional<Listed> downloadForChart();
    void ToGrafikonBtnClick();
    // "Belépés…": the login dialog of the current connection.
    void LoginBtnClick();
    // What "Grafikonba" does: set by the main window, which holds the
    // chart tab.
    std::function<void()> toGrafikon;
    // Runs after each download of the tab ends (the status it kept changed).
    std::function<void()> downloadEnded;
    void LoadTableTAfterScroll(Table *table);

private:
    EditorOwner editorOwner() const;
    // The progress list, and over it the label of the last run.
    void makeProgressList();
    // The report and the stop button above the list; returns their row.
    QWidget *makeReportRow();
    // Tells the running download's counts so far; what one that ended did.
    void showProgress();
    void showReport(const DownloadResult &result);
    // Over the empty list: when the selected connection's last run over
    // every connection ended, and how.
    void showLastRun();
    // Which rows of the grid show a connection whose last run failed.
    void noteFailedRuns();
    QSet<int> m_failedRuns;
    Workspace &m_core;
    QWidget *m_mainWindow;
    TableModel *m_loadModel;
    QLabel *m_lastRun;
    // Before a download: a device whose certificate no trusted issuer
    // vouches for is shown, and the user may pin its key.
    void offerTrust(const ConnectionRecord &connection);
    // Downloads the current connection; none when there is none.
    std::optional<Listed> download();
    std::unique_ptr<ListBoxProgress> m_progress;
    std::unique_ptr<DownloadConnection> m_download;
    QTimer *m_reportTimer;
    QElapsedTimer m_downloadClock;
    // The list holds the download of this connection record; null when it
    // holds none whole (one whose record stopped being current while it ran).
    QVariant m_listedFor;
    Listed m_listed; // that download, when m_listedFor is set
};

} // namespace vantrel
