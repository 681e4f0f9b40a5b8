#include "startup.h"

#include "frmmain.h"
#include "frmstart.h"

namespace quillon {

Startup::Startup(AppContext &ctx, ProgramExit &exit)
    : m_ctx(ctx), m_exit(exit)
{
}

Startup::~Startup()
{
    delete m_splash;
}

StartWindow *Startup::splash() const
{
    return m_splash;
}

bool Startup::start()
{
    m_splash = new StartWindow(m_ctx);
    connect(m_splash, &StartWindow::mainWindowDue, this, &Startup::showMainWindow);
    if (m_splash->Form_Load())
        return true;
    delete m_splash;
    return false;
}

void Startup::showMainWindow()
{
    m_mainWindow = std::make_unique<MainWindow>(m_ctx, m_exit);
    emit mainWindowCreated(m_mainWindow.get());
    m_mainWindow->Form_Load();
    m_mainWindow->show();
    emit mainWindowShown(m_mainWindow.get());
    // The splash closes itself when this returns; it is deleted once its handler has ended.
    m_splash->deleteLater();
}

} // namespace quillon
