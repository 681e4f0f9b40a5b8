// windows_preview: the main window with the original and two new study windows holding sample
// images, a selection (red) and a cut (blue), for a person to look at under Xvfb (not a test).
// Prints READY once the pictures are on screen and ends by itself after a minute. The interface
// language is the first argument (as the settings name it: English, Deutsch), English without.
#include "app/frmmain.h"
#include "uitest.h"
#include "windows/dicomviewer.h"
#include "windows/frmoriginal.h"
#include "windows/frmstudy.h"
#include "workspace/overlaylabels.h"
#include "workspace/workspace.h"
#include "workspace/workspacecontroller.h"
#include "workspacetest.h"

#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace quillon;
using quillon::workspace::StudyDocument;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    test::TestApp t;
    t.installLabelDatabase();
    const QByteArray language = argc > 1 ? QByteArray(argv[1]) : QByteArrayLiteral("English");
    t.writeFile(QStringLiteral("Settings.ini"), "[Settings]\r\ncboLanguage=" + language + "\r\n");
    test::RecordingExit exit;
    MainWindow main(t.ctx, exit);
    auto *controller = new WorkspaceController(t.ctx, main);
    main.setWorkspace(controller);
    main.Form_Load();
    main.setGeometry(0, 0, 1600, 1000);
    main.show();
    if (!QTest::qWaitForWindowExposed(&main))
        return 1;
    workspace::Workspace &ws = controller->workspace();

    // The preview has no study database: the original's load reports that into the recorder.
    ui::frmOriginal *original = controller->openOriginalWindow(QStringLiteral("1.2.3"));
    t.ctx.OriginalOpen = true;
    main.setNewStudyEnabled(true);
    for (const dicom::ImagePtr &img : test::sampleImages(7))
        original->appendReceivedImage(img);
    controller->openNewStudyWindow();
    controller->openNewStudyWindow();
    const QList<ui::frmStudy *> studies = controller->studyWindows();
    studies[0]->document()->appendImages(test::sampleImages(3, 9));
    for (const dicom::ImagePtr &img : studies[0]->document()->images())
        workspace::LabelImage(*img);

    for (ui::StudyWindow *w : {static_cast<ui::StudyWindow *>(original), static_cast<ui::StudyWindow *>(studies[0])}) {
        StudyDocument *doc = w->document();
        const dicom::ImagePtr first = doc->image(1);
        using F = StudyDocument::Field;
        doc->setText(F::txtStudyDate, first->attribute(0x0008, 0x0020).value_or(QString()));
        doc->setText(F::txtPatID, first->PatientID());
        doc->setText(F::txtPatSurename, first->Name().section(QLatin1Char('^'), 0, 0));
        doc->setText(F::txtPatName, first->Name().section(QLatin1Char('^'), 1, 1));
        doc->setText(F::txtSex, first->Sex());
        doc->setDtpBirth(first->DateOfBirth());
        ws.ArrangeViewer(doc);
    }
    test::setMarks(original->document(), QStringLiteral(".RR..B"));
    test::setMarks(studies[0]->document(), QStringLiteral("R"));
    controller->autoAlign();

    // Up when the pictures on screen have arrived; a preview with pictures missing still shows.
    const bool rendered = QTest::qWaitFor([&] {
        for (ui::StudyWindow *w : {static_cast<ui::StudyWindow *>(original), static_cast<ui::StudyWindow *>(studies[0])})
            for (int i = 1; i <= w->document()->imageCount(); ++i)
                if (w->dcmViewer->tileRect(i).intersects(w->dcmViewer->viewport()->rect())
                    && !w->dcmViewer->renderer().picture(w->document()->image(i)))
                    return false;
        return true;
    }, 10000);
    std::printf(rendered ? "READY\n" : "READY (some pictures still missing)\n");
    std::fflush(stdout);

    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return QApplication::exec();
}
