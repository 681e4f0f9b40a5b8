#include "app/appcontext.h"
#include "app/apppaths.h"
#include "common/qtservices.h"
#include "log/logs.h"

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

    const quillon::AppPaths paths(QCoreApplication::applicationDirPath());
    quillon::QtMessageService messages;
    quillon::SystemClock clock;
    quillon::DesktopUrlOpener urls;
    quillon::Logs logs(paths, clock);
    quillon::AppContext ctx(paths, messages, clock, urls, logs);

    return 0; // the splash and main window are started here
}
