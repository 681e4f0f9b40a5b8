#include "workspacecontroller.h"

#include "app/appcontext.h"
#include "app/frmmain.h"
#include "search/frmsearch.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>

namespace quillon {

WorkspaceController::WorkspaceController(AppContext &ctx, MainWindow &main)
    : QObject(&main), m_ctx(ctx), m_main(main)
{
}

WorkspaceController::~WorkspaceController() = default;

frmSearch *WorkspaceController::studySearch() const
{
    return m_search;
}

void WorkspaceController::showStudySearch()
{
    if (m_searchFrame) {
        if (m_searchFrame->isMinimized())
            m_searchFrame->showNormal();
        m_searchFrame->show();
        m_main.mdiArea()->setActiveSubWindow(m_searchFrame);
        return;
    }
    auto *search = new frmSearch(m_ctx, *this);
    QMdiSubWindow *frame = m_main.mdiArea()->addSubWindow(search);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setObjectName(QStringLiteral("frmSearchFrame"));
    frame->setWindowIcon(m_main.windowIcon());
    m_search = search;
    m_searchFrame = frame;
    connect(search, &frmSearch::studyActivated, this, &WorkspaceController::openStudyRequested);
    connect(search, &frmSearch::readFileRequested, this, &WorkspaceController::readFileRequested);
    // Search Study may open a new one before the closed frame is deleted.
    connect(search, &frmSearch::unloaded, this, [this] {
        m_search = nullptr;
        m_searchFrame = nullptr;
    });
    search->Form_Load(frame);
    frame->show();
}

void WorkspaceController::unloadStudySearch()
{
    if (!m_searchFrame)
        return;
    // Closing the frame closes the window inside, which runs its unload once.
    m_searchFrame->close();
}

QString WorkspaceController::stateText() const
{
    return m_main.ui().panel2->text();
}

void WorkspaceController::setSearchStudyEnabled(bool enabled)
{
    m_main.setSearchStudyEnabled(enabled);
}

} // namespace quillon
