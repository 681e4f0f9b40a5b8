#pragma once

#include "windows/studywindowhost.h"

#include <QObject>

namespace quillon::ui {
class frmReadFile;
}

namespace quillon {

class AppContext;
class MainWindow;
class WorkspaceController;

// The study windows' buttons whose work lies outside the windows: sending and
// the BIN, the patient query and the HL7 corrections. Each button goes to the
// part that does its work.
class StudyCommandSet : public QObject, public ui::StudyCommands
{
    Q_OBJECT
public:
    StudyCommandSet(AppContext &ctx, WorkspaceController &controller, MainWindow &main, QObject *parent = nullptr);
    ~StudyCommandSet() override;

    // --- sending and the BIN ---
    void cmdSend_Click(ui::StudyWindow &window) override;
    void cmdBIN_Click(ui::frmOriginal &window) override;

    // --- the patient query ---
    void cmdQuery_Click(ui::StudyWindow &window) override;

    // --- the HL7 corrections ---
    // Takes the chosen correction's new values into the original study window, as if typed,
    // and keeps its ID for "Update Study".
    void cmdApplyFile_Click(ui::frmOriginal &window) override;
    bool correctionRowsAvailable() const override;
    // "Read File" in the study search: shows the correction window, or restores it.
    void showCorrectionWindow();
    // The open correction window, or null.
    ui::frmReadFile *correctionWindow() const { return m_readFile; }

signals:
    // "Update Study" marked the applied correction `id` done: the correction window drops its row.
    void correctionDone(const QString &id);

private:
    AppContext &m_ctx;
    WorkspaceController &m_controller;
    MainWindow &m_main;

    // --- sending and the BIN ---

    // --- the patient query ---

    // --- the HL7 corrections ---
    QMetaObject::Connection connectReadFile();
    // A correction's old values go to the study search, which is opened when it is not.
    void searchCorrection(const QStringList &row);
    // "Apply file data" follows the correction window's chosen row.
    void showApplyFileState();

    ui::frmReadFile *m_readFile = nullptr;
    // Made here rather than in the constructor: the search's "Read File" opens the window.
    QMetaObject::Connection m_readFileRequests = connectReadFile();
};

// Creates the command set (owned by the controller) and attaches it to the
// study windows.
StudyCommandSet *AttachStudyCommands(AppContext &ctx, WorkspaceController &controller, MainWindow &main);

} // namespace quillon
