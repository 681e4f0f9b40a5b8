#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace quillon {

class AppContext;
class MainWindow;
class ProgramExit;
class StartWindow;

// The program's start: the splash, then the main window. main() and the start-up tests drive
// the same object.
class Startup : public QObject
{
    Q_OBJECT
public:
    Startup(AppContext &ctx, ProgramExit &exit);
    ~Startup() override;

    // Shows the splash. False when the program must end at once (no label database).
    bool start();

    StartWindow *splash() const; // null once it has gone
    MainWindow *mainWindow() const { return m_mainWindow.get(); }

signals:
    // Before the main window's load: the place to attach what it needs (workspace, box parent).
    void mainWindowCreated(quillon::MainWindow *window);
    // After its load, with the window visible.
    void mainWindowShown(quillon::MainWindow *window);

private:
    void showMainWindow();

    AppContext &m_ctx;
    ProgramExit &m_exit;
    QPointer<StartWindow> m_splash;
    std::unique_ptr<MainWindow> m_mainWindow;
};

} // namespace quillon
