#pragma once
// The chart tab over a new database for every test, with the helpers the
// chart tab's test executables share. A test class derives from it and calls
// init() and cleanup() from its own slots of those names.
#include "chart/ChartTabCore.h"
#include "chart/view/ChartDrawer.h"
#include "chart/view/ChartView.h"
#include "chart/view/GrafikonTab.h"
#include "chart/view/Series.h"
#include "common/ChartFixture.h"
#include "common/RecordingInteraction.h"
#include "db/TableModel.h"
#include "workspace/Workspace.h"
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>

class ChartTabFixture : public QObject {
protected:
    std::unique_ptr<QTemporaryDir> dir; // a new database for every test
    vantrel::RecordingInteraction ui;
    std::unique_ptr<vantrel::Workspace> core;
    std::unique_ptr<vantrel::TGrafikonTab> tab;
    int charts = 0;

    void init()
    {
        ui.messages.clear();
        ui.questions.clear();
        dir = std::make_unique<QTemporaryDir>();
        core = std::make_unique<vantrel::Workspace>(dir->path(), &ui);
        core->FormActivate();
        tab = std::make_unique<vantrel::TGrafikonTab>(*core);
        tab->resize(1200, 700);
        // A CSV export takes the defaults rather than asking.
        tab->chooseCsvOptions = [] { return vantrel::TGrafikonTab::CsvChoice{}; };
    }
    void cleanup()
    {
        tab.reset();
        core.reset();
    }

    // A new chart in the database, made current, then drawn.
    vantrel::TDBChart *
    draw(const QVariantMap &chart, const QList<testchart::Line> &lines,
         vantrel::ChartDrawer::Sender sender = vantrel::ChartDrawer::Sender::Timer)
    {
        const QString name = QStringLiteral("C%1").arg(++charts);
        testchart::addChart(*core, dir->path(), name, chart, lines);
        core->GrafikonT().locate(QStringLiteral("Grafikon"), name);
        tab->drawer->StartGrafikonBtnClick(sender);
        return tab->DBChart1;
    }

    static vantrel::TMyLineSeries *graph(vantrel::TDBChart *c, int i)
    {
        return qobject_cast<vantrel::TMyLineSeries *>(c->plottable(i));
    }

    // The user picks a row of a drop-down list.
    static void pick(QComboBox *combo, int row)
    {
        combo->setCurrentIndex(row);
        Q_EMIT combo->activated(row);
    }

    // Counts the tab's drawings, with the start button's flag of each.
    QList<bool> *countDrawings()
    {
        auto *drawn = new QList<bool>;
        connect(tab.get(), &QObject::destroyed, [drawn] { delete drawn; });
        tab->logic->draw = [this, drawn, draw = tab->logic->draw](bool startButton) {
            drawn->append(startButton);
            draw(startButton);
        };
        return drawn;
    }

    static int modelColumn(QTableView *grid, const char *field)
    {
        return static_cast<vantrel::TableModel *>(grid->model())
            ->column(QString::fromLatin1(field));
    }

    // A run of vantrel-cli with a runtime folder of its own, so that it has
    // nothing to say about it on stderr.
    void setUpCli(QProcess &p)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QDir(dir->path()).mkdir("runtime");
        QFile::setPermissions(dir->filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", dir->filePath("runtime"));
        p.setProcessEnvironment(env);
    }

    QList<qint64> lineIds()
    {
        QList<qint64> ids;
        for (int r = 0; r < core->GrafikonLinesT().recordCount(); ++r)
            ids << core->GrafikonLinesT().valueAt(r, 0).toLongLong();
        return ids;
    }
};
