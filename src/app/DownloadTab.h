#pragma once
#include "editor/view/TorzsEdit.h"
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QSplitter;
class QTableView;
class QToolBar;

namespace vantrel {

class Workspace;
class Downloader;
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
    Downloader &downloader() { return *m_downloader; }

    void AddGrafikonBtnClick();
    void EditGrafikonBtnClick();
    void DelGrafikonBtnClick();
    void DownloadBtnClick();
    void ToGrafikonBtnClick();
    // What "Grafikonba" does after its download: set by the main window,
    // which holds the chart tab.
    std::function<void()> toGrafikon;
    void LoadTableTAfterScroll(Table *table);

private:
    EditorOwner editorOwner() const;
    // The progress list, and over it the label of the last run.
    void makeProgressList();
    // Over the empty list: when the selected connection's last run over
    // every connection ended, and how.
    void showLastRun();
    Workspace &m_core;
    QWidget *m_mainWindow;
    TableModel *m_loadModel;
    QLabel *m_lastRun;
    std::unique_ptr<ListBoxProgress> m_progress;
    std::unique_ptr<Downloader> m_downloader;
};

} // namespace vantrel
