#pragma once

#include "dicom/dicomdataset.h"

#include <QFutureWatcher>
#include <QList>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace quillon {

class AppContext;
class NullableDateEdit;
class SearchHost;

namespace search {
class StudyResultModel;
}

// The study search window (frmSearch): criteria, a study-level query to the default node and
// the result list. The rules live in search/studysearch.h; this window only moves texts
// between its controls and those rules, and runs the query off the UI thread.
class frmSearch : public QWidget
{
    Q_OBJECT
public:
    frmSearch(AppContext &ctx, SearchHost &host, QWidget *parent = nullptr);
    ~frmSearch() override;

    // Dates empty, placement and height from Settings.ini, labels. `frame` is the window that
    // carries the placement (the MDI sub-window); the window itself when null.
    void Form_Load(QWidget *frame = nullptr);
    // Re-enables Search Study (unless a study was opened) and stores the height. Runs once.
    void Form_Unload();

    void cmdSearch_Click();
    void cmdBMode_Click();
    void grid1_ColumnClick(int column);
    void grid1_DblClick(int row);

    // The matches of the last listed search (kept by the window until the next one).
    const QList<dicom::DataSet> &results() const { return m_results; }
    bool isSearching() const { return m_searching; }
    search::StudyResultModel &resultModel() const { return *m_model; }

    QLineEdit *txtPatID = nullptr;
    NullableDateEdit *dtpStudyDate = nullptr;
    QComboBox *cboSex = nullptr;
    NullableDateEdit *dtpBirth = nullptr;
    QLineEdit *txtName1 = nullptr;
    QLineEdit *txtName2 = nullptr;
    QLineEdit *txtPatName = nullptr;
    QPushButton *cmdSearch = nullptr;
    QPushButton *cmdBMode = nullptr;
    QTableView *grid1 = nullptr;
    QList<QLabel *> lblSearch;

signals:
    // The operator chose a study: its UID (also in ctx.SelectedStudyUID) and the row's seven texts.
    void studyActivated(const QString &studyUid, const QStringList &row);
    // "Read File": the HL7 correction window is to be shown or restored.
    void readFileRequested();
    // A query ended and the list shows its outcome (or kept the previous one); for tests and
    // screenshots that must wait for it.
    void searchFinished();
    // The window has unloaded; it goes away with its frame.
    void unloaded();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUi();
    void createColumns();
    void applyLabels();
    void composeName();
    void cleanUpCriteria();
    void onSearchDone();
    void failure(const QString &description, int number);
    QWidget *frame() const;

    AppContext &m_ctx;
    SearchHost &m_host;
    search::StudyResultModel *m_model = nullptr;
    QFutureWatcher<QList<dicom::DataSet>> *m_watcher = nullptr;
    QList<dicom::DataSet> m_results;
    QWidget *m_frame = nullptr;
    bool m_searching = false;
    bool m_unloaded = false;
};

} // namespace quillon
