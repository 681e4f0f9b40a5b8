#include "studycommandset.h"

#include "workspacecontroller.h"

#include "app/appcontext.h"
#include "app/frmmain.h"
#include "hl7/correctionvalues.h"
#include "hl7/frmreadfile.h"
#include "search/frmsearch.h"
#include "windows/frmoriginal.h"
#include "workspace/studydocument.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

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

void StudyCommandSet::cmdQuery_Click(ui::StudyWindow &) {}

// --- the HL7 corrections ---

void StudyCommandSet::cmdApplyFile_Click(ui::frmOriginal &window)
{
    using Field = workspace::StudyDocument::Field;
    workspace::StudyDocument *doc = window.document();
    if (!m_ctx.CorrectionWindowOpen || !m_readFile || !doc)
        return;
    const QStringList row = m_readFile->chosenRow();
    if (row.isEmpty())
        return;
    doc->setAppliedCorrectionId(row.value(0));
    doc->setText(Field::txthl7ID, row.value(1));
    doc->setText(Field::txtPatID, row.value(2));
    doc->setText(Field::txtPatSurename, row.value(3));
    doc->setText(Field::txtPatName, row.value(4));
    const QDate birth = hl7::CorrectionDate(row.value(5));
    if (birth.isValid())
        doc->setDtpBirth(birth);
    if (hl7::IsSexCode(row.value(6)))
        doc->setText(Field::txtSex, row.value(6));
}

bool StudyCommandSet::correctionRowsAvailable() const
{
    return m_ctx.CorrectionWindowOpen && m_readFile && !m_readFile->chosenRow().isEmpty();
}

QMetaObject::Connection StudyCommandSet::connectReadFile()
{
    return connect(&m_controller, &WorkspaceController::readFileRequested, this,
                   &StudyCommandSet::showCorrectionWindow);
}

void StudyCommandSet::showCorrectionWindow()
{
    if (m_readFile) {
        QMdiSubWindow *frame = WorkspaceController::frameOf(m_readFile);
        if (frame->isMinimized())
            frame->showNormal();
        frame->show();
        m_main.mdiArea()->setActiveSubWindow(frame);
        return;
    }
    auto *window = new ui::frmReadFile(m_ctx, [this] { return m_controller.stateText(); });
    QMdiSubWindow *frame = m_main.mdiArea()->addSubWindow(window);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setObjectName(QStringLiteral("frmReadFileFrame"));
    frame->setWindowIcon(m_main.windowIcon());
    m_readFile = window;
    auto gone = [this, window] {
        if (m_readFile == window) {
            m_readFile = nullptr;
            showApplyFileState();
        }
    };
    connect(window, &ui::frmReadFile::unloaded, this, gone);
    connect(window, &QObject::destroyed, this, gone);
    connect(window, &ui::frmReadFile::chosenRowChanged, this, &StudyCommandSet::showApplyFileState);
    connect(window, &ui::frmReadFile::searchRequested, this, &StudyCommandSet::searchCorrection);
    connect(this, &StudyCommandSet::correctionDone, window, &ui::frmReadFile::removeCorrection);
    window->Form_Load();
    frame->show();
    showApplyFileState();
}

void StudyCommandSet::searchCorrection(const QStringList &row)
{
    if (!m_controller.studySearch()) {
        m_controller.showStudySearch();
        m_main.setSearchStudyEnabled(false);
    }
    if (frmSearch *search = m_controller.studySearch())
        ui::FillSearchCriteria(*search, row);
}

void StudyCommandSet::showApplyFileState()
{
    if (ui::frmOriginal *original = m_controller.originalWindow())
        original->cmdApplyFile->setEnabled(correctionRowsAvailable());
}

// ---

StudyCommandSet *AttachStudyCommands(AppContext &ctx, WorkspaceController &controller, MainWindow &main)
{
    auto *commands = new StudyCommandSet(ctx, controller, main, &controller);
    controller.setStudyCommands(commands);
    return commands;
}

} // namespace quillon
