#pragma once

#include "app/services.h"
#include "config/appsettings.h"
#include "mainwindowui.h"

#include <QList>
#include <QMainWindow>

class QMdiArea;

namespace quillon {

class AppContext;
class ProgramExit;
class StudyWorkspace;

// The main window (frmMain): menus, toolbar and status bar around the MDI area that holds the
// study search and the study windows. It is the program's status display.
class MainWindow : public QMainWindow, public StatusDisplay
{
    Q_OBJECT
public:
    MainWindow(AppContext &ctx, ProgramExit &exit, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Attaches the study search and study windows; set before Form_Load.
    void setWorkspace(StudyWorkspace *workspace) { m_workspace = workspace; }

    // The load: settings, node menu, study search, study connection string, labels. Any
    // failure skips the remaining steps and shows the generic failure box.
    void Form_Load();

    // The close request. Asks once when an unsent study still holds images; `cancel` set on
    // return keeps the program running, otherwise the program has been ended.
    void Form_QueryUnload(bool &cancel);

    // Busy: `stateText` and the busy image, hourglass over `window`. Idle: the ready text
    // (status text 7, `stateText` ignored), the ready image and the normal pointer.
    void StateBar(bool working, const QString &stateText, QObject *window) override;

    // Rebuilds node entries 1..10 of the "Send to" menu from the settings dialog's rows.
    void MenuSendTo(const QList<NodeRecord> &rows);

    void ApplyMainWindowLabels();

    // Opens one new study window (New Study, and the study search when it opens a study).
    void NewStudyForm();

    // Search Study and New Study are switched by the study search and the original window.
    void setSearchStudyEnabled(bool enabled);
    void setNewStudyEnabled(bool enabled);

    QMdiArea *mdiArea() const { return m_ui.mdiArea; }
    MainWindowUi &ui() { return m_ui; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Toolbar_ButtonClick(int index);
    void mnuAlias_Click(int index);
    void mnuImage2_Click();
    void mnuCut_Click();
    void mnuPaste_Click();
    void mnuRemove_Click();
    void mnuAlign_Click();
    void mnuHelp_Click();
    void mnuInfo_Click();

    void connectCommands();
    void addImageShortcut(const QKeySequence &keys, QAction *twin);
    void showStudySearch();
    void showSettingsDialog();
    void applyStatusbarMin();
    void saveStatusbarWidth();

    AppContext &m_ctx;
    ProgramExit &m_exit;
    StudyWorkspace *m_workspace = nullptr;
    MainWindowUi m_ui;
};

} // namespace quillon
