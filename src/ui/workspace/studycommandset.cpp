#include "studycommandset.h"

#include "workspacecontroller.h"

#include "windows/frmquery.h"
#include "windows/studywindow.h"
#include "workspace/workspace.h"

#include <QPointer>

namespace quillon {

StudyCommandSet::StudyCommandSet(AppContext &ctx, WorkspaceController &controller, MainWindow &main, QObject *parent)
    : QObject(parent), m_ctx(ctx), m_controller(controller), m_main(main)
{
}

StudyCommandSet::~StudyCommandSet() = default;

// --- sending and the BIN ---

void StudyCommandSet::cmdSend_Click(ui::StudyWindow &) {}

void StudyCommandSet::cmdBIN_Click(ui::frmOriginal &) {}

// --- the patient query ---

void StudyCommandSet::cmdQuery_Click(ui::StudyWindow &window)
{
    if (!window.document())
        return;
    QueryTargetWindow = qint16(window.document()->number());
    // On the heap: should the asking window go while the query is up, it takes its child along.
    QPointer<ui::frmQuery> query = new ui::frmQuery(
        m_ctx, m_controller.workspace(), QueryTargetWindow, [this] { return m_controller.stateText(); }, &window);
    query->exec();
    delete query.data();
}

// --- the HL7 corrections ---

void StudyCommandSet::cmdApplyFile_Click(ui::frmOriginal &) {}

bool StudyCommandSet::correctionRowsAvailable() const { return false; }

// ---

StudyCommandSet *AttachStudyCommands(AppContext &ctx, WorkspaceController &controller, MainWindow &main)
{
    auto *commands = new StudyCommandSet(ctx, controller, main, &controller);
    controller.setStudyCommands(commands);
    return commands;
}

} // namespace quillon
