#pragma once

#include "db/patientsearch.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QList>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace quillon {
class AppContext;
namespace workspace {
class PatientResultModel;
class Workspace;
} // namespace workspace
} // namespace quillon

namespace quillon::ui {

// The patient query (frmQuery): looks up patients in the archive's patient table and copies
// the chosen one into the study window that asked (numbered `queryTargetWindow`). The rules
// live in workspace/patientquery.h; the query runs off the UI thread (QueryPatientsAsync).
class frmQuery : public QDialog
{
    Q_OBJECT
public:
    // `stateText` gives the main window's state text for error-log lines.
    frmQuery(AppContext &ctx, workspace::Workspace &ws, int queryTargetWindow, std::function<QString()> stateText,
             QWidget *parent = nullptr);
    ~frmQuery() override;

    void cmdSearch_Click();
    void grid1_ColumnClick(int column);
    // Copies row `row` into the asking window and closes the query.
    void grid1_DblClick(int row);

    bool isSearching() const { return m_searching; }
    workspace::PatientResultModel &resultModel() const { return *m_model; }

    QFrame *Frame1 = nullptr;
    QList<QLabel *> Label1; // 0..2
    QLineEdit *txtName = nullptr;
    QLineEdit *txtSurname = nullptr;
    QLineEdit *txtPatID = nullptr;
    QLabel *lblHL7ID = nullptr;
    QLineEdit *txthl7ID = nullptr;
    QPushButton *cmdSearch = nullptr;
    QTableView *grid1 = nullptr;
    // Says that the list was cut, and by how many patients.
    QLabel *lblMore = nullptr;

signals:
    // A search has ended: listed, cut or failed.
    void searchFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUi();
    void onRowsReady(int begin, int end);
    void onSearchDone();
    void endSearch();
    void failure(int number, const QString &description);

    AppContext &m_ctx;
    workspace::Workspace &m_ws;
    int m_target;
    std::function<QString()> m_stateText;
    workspace::PatientResultModel *m_model;
    QFutureWatcher<PatientBatch> *m_watcher;
    QString m_moreText;
    bool m_searching = false;
};

} // namespace quillon::ui
