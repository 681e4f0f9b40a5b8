#pragma once

#include "windows/studywindowhost.h"

#include <QObject>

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
    // QueryTargetWindow becomes the window's number (txtNum), then the patient query is shown
    // modally; a chosen patient goes into that window.
    void cmdQuery_Click(ui::StudyWindow &window) override;
    // The number of the window that last asked for the patient query (-1: the original).
    qint16 QueryTargetWindow = 0;

    // --- the HL7 corrections ---
    void cmdApplyFile_Click(ui::frmOriginal &window) override;
    bool correctionRowsAvailable() const override;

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
};

// Creates the command set (owned by the controller) and attaches it to the
// study windows.
StudyCommandSet *AttachStudyCommands(AppContext &ctx, WorkspaceController &controller, MainWindow &main);

} // namespace quillon
