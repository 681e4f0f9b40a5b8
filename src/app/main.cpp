#include "app/appcontext.h"
#include "app/apppaths.h"
#include "app/frmmain.h"
#include "app/imagelists.h"
#include "app/programexit.h"
#include "app/startup.h"
#include "common/qtservices.h"
#include "log/logs.h"
#include "workspace/studycommandset.h"
#include "workspace/studyopener.h"
#include "workspace/workspacecontroller.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char **argv)
{
    // Without this DCMTK leaves Nagle on and every stored image waits ~40 ms for its ACK.
    setenv("TCP_NODELAY", "1", 0);
    // FreeTDS cannot connect with the study connection string alone, which names no port.
    setenv("TDSPORT", "1433", 0);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setApplicationVersion(quillon::versionText());
    QApplication::setWindowIcon(quillon::programIcon());
    // The close request is the only way out; a closed dialog or splash must not end the run.
    QApplication::setQuitOnLastWindowClosed(false);

    const quillon::AppPaths paths = quillon::AppPaths::forProgram(QCoreApplication::applicationDirPath());
    quillon::QtMessageService messages;
    quillon::SystemClock clock;
    quillon::DesktopUrlOpener urls;
    quillon::Logs logs(paths, clock);
    quillon::AppContext ctx(paths, messages, clock, urls, logs);
    quillon::EventLoopExit exit;

    quillon::Startup startup(ctx, exit);
    QObject::connect(&startup, &quillon::Startup::mainWindowCreated, [&](quillon::MainWindow *window) {
        messages.setParentWindow(window);
        // The main window owns it; its load opens the study search through it.
        auto *controller = new quillon::WorkspaceController(ctx, *window);
        quillon::AttachStudyOpener(ctx, *controller, *window);
        quillon::AttachStudyCommands(ctx, *controller, *window);
        window->setWorkspace(controller);
    });
    if (!startup.start())
        return EXIT_FAILURE;
    const int code = QApplication::exec();
    messages.setParentWindow(nullptr);
    return code;
}
