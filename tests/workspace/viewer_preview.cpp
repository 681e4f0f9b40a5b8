// viewer_preview OUT.png: two study viewers with marked and labelled sample images, grabbed
// into a picture for a person to look at (not a test).
#include "windows/dicomviewer.h"
#include "workspace/overlaylabels.h"

#include "workspacetest.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

using namespace quillon;
using namespace quillon::workspace;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    test::TestApp t;
    Workspace ws(t.ctx);
    StudyDocument *a = ws.openOriginal();
    StudyDocument *b = ws.NewStudyDocument();
    a->appendImages(test::sampleImages(7));
    b->appendImages(test::sampleImages(4, 9));
    for (StudyDocument *doc : {a, b}) {
        for (const dicom::ImagePtr &img : doc->images())
            LabelImage(*img);
        ws.ArrangeViewer(doc);
    }
    test::setMarks(a, QStringLiteral(".RR.B"));
    test::setMarks(b, QStringLiteral("R"));

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    layout->addWidget(new ui::DicomViewer(ws, *a), 3);
    layout->addWidget(new ui::DicomViewer(ws, *b), 2);
    window.resize(1300, 620);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QTest::qWait(1500); // a preview, not a test: let the pictures arrive
    return window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
