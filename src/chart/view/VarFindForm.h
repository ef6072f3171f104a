#pragma once
#include "db/DataLink.h"
#include <QDialog>

class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QPushButton;

namespace vantrel {

// The line properties dialog "Grafikon vonal tulajdonságok": editors of one
// chart line bound, through its own data source GrafikonFieldS, to its own
// in-memory table GrafikonLinesT. It stays above other windows and
// remembers where it was on the screen.
class TVarFindForm : public QDialog {
    Q_OBJECT
public:
    // The lists its pickers choose from.
    struct Lists {
        DataSource *averages;    // the averaging codes
        DataSource *timeOffsets; // the time offsets
    };
    // placementFile: the ini file that keeps the dialog's position; none when empty.
    TVarFindForm(const Lists &lists, const QString &placementFile, QWidget *parent = nullptr);
    ~TVarFindForm() override;

    enum class CloseAction { Hide, Free };

    bool FreeOnClose = false; // closing frees the dialog
    Table GrafikonLinesT;
    DataSource *GrafikonFieldS;
    QCheckBox *Stair;
    QCheckBox *InverzStair;
    QPushButton *OkButton;
    QPushButton *CancelButton;

    void FormCreate();
    void FormClose(CloseAction &Action);
    void StairPropertiesEditValueChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    void buildPenRow(QGridLayout *grid);
    void buildOffsetRow(QGridLayout *grid, const Lists &lists);
    void buildChecks(QGridLayout *grid);
    QHBoxLayout *buildButtons();
    void restorePlacement();
    void savePlacement();
    DataRegistry m_registry;
    QString m_placementFile;
};

} // namespace vantrel
