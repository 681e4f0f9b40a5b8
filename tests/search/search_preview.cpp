// Shows the main window with the study search over a sample program folder and runs one
// query against the test archive, for screenshots:
//   search_preview [PATIENT-ID] [SCREENSHOT.png] [STUDY-DATE yyyy-MM-dd]
// With a screenshot path the program saves the screen once the list is filled, and ends.
#include "app/frmmain.h"
#include "search/frmsearch.h"
#include "search/nullabledateedit.h"
#include "uitest.h"
#include "workspace/workspacecontroller.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    const QString patientId = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("QL-*");
    const QString screenshot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

    quillon::test::TestApp app;
    app.installLabelDatabase();
    app.writeFile(QStringLiteral("Settings.ini"),
                  "[Settings]\r\ncboLanguage=English\r\ntxtAlias=ARCHIVE\r\ntxtNode=127.0.0.1\r\ntxtPort=4242\r\n"
                  "txtAET=ORTHANC\r\ntxtAETMe=QUILLON\r\ntxtPortMe=11112\r\ntxtSQLIP=127.0.0.1\r\n"
                  "[Size]\r\nSearchHeight=8000\r\n");
    quillon::test::RecordingExit exit;
    quillon::MainWindow main(app.ctx, exit);
    auto *workspace = new quillon::WorkspaceController(app.ctx, main);
    main.setWorkspace(workspace);
    main.resize(1100, 760);
    main.move(0, 0);
    main.Form_Load();
    main.show();

    quillon::frmSearch *search = workspace->studySearch();
    search->txtPatID->setText(patientId);
    if (argc > 3)
        search->dtpStudyDate->setDate(QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate));
    QObject::connect(search, &quillon::frmSearch::searchFinished, &qapp, [&] {
        if (screenshot.isEmpty())
            return;
        // Let the list paint before the screen is taken.
        QTimer::singleShot(500, &qapp, [&] {
            QScreen *screen = QGuiApplication::primaryScreen();
            screen->grabWindow(0).save(screenshot);
            // Not quit(): that asks the main window to close, and its close request ends
            // the program through the test's exit, which does not.
            QCoreApplication::exit(0);
        });
    });
    QTimer::singleShot(300, search, &quillon::frmSearch::cmdSearch_Click);

    return qapp.exec();
}
