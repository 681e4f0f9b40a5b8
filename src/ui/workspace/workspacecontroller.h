#pragma once

#include "app/studyworkspace.h"
#include "search/searchhost.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

class QMdiSubWindow;

namespace quillon {

class AppContext;
class MainWindow;
class frmSearch;

// The main window's side of the study search and the study windows. The study search half is
// here; the study-window members do nothing until the study windows exist.
class WorkspaceController : public QObject, public StudyWorkspace, public SearchHost
{
    Q_OBJECT
public:
    // Owned by the main window (its QObject child).
    WorkspaceController(AppContext &ctx, MainWindow &main);
    ~WorkspaceController() override;

    // StudyWorkspace: the study search.
    void showStudySearch() override;
    void unloadStudySearch() override;

    // StudyWorkspace: the study windows (not there yet).
    bool holdsUnsentImages() const override { return false; }
    void refreshImageMenu() override {}
    void cutImages() override {}
    void pasteImages() override {}
    void removeSelectedImages() override {}
    void arrangeActiveViewer() override {}
    void openNewStudyWindow() override {}
    void autoAlign() override {}
    bool sendStudyTo(const NodeRecord &) override { return false; }

    // SearchHost
    QString stateText() const override;
    void setSearchStudyEnabled(bool enabled) override;

    // The open study search, or null.
    frmSearch *studySearch() const;

signals:
    // A study was chosen in the search (ctx.SelectedStudyUID holds its UID): the original
    // study window takes it from here.
    void openStudyRequested(const QString &studyUid, const QStringList &row);
    // "Read File" in the search: show or restore the HL7 correction window.
    void readFileRequested();

private:
    AppContext &m_ctx;
    MainWindow &m_main;
    QPointer<frmSearch> m_search;
    QPointer<QMdiSubWindow> m_searchFrame;
};

} // namespace quillon
