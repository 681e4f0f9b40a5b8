// The road of one study through the real windows, as an operator walks it: search the archive
// by name, open a result, wait for every image, move images into a new study window. Against
// Orthanc and the study database kept in step by the registrar. Under Xvfb (test_road_drag)
// the images move by a real drag; offscreen, where no drag can run, by the viewer's drop path.
#include "archiverows.h"
#include "eventually.h"
#include "searchtest.h"

#include "dicom/storagereceiver.h"
#include "windows/dicomviewer.h"
#include "windows/frmoriginal.h"
#include "windows/frmstudy.h"
#include "workspace/studydocument.h"
#include "workspace/studyopener.h"
#include "workspace/studytransfer.h"
#include "workspace/workspace.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTimer>

using namespace quillon;
using namespace quillon::test;
using quillon::workspace::StudyDocument;
using quillon::workspace::StudyTransfer;

namespace {

constexpr int kWait = 30000;

class Road : public SearchWindowFixture
{
protected:
    // Clears both name boxes, types the given ones and searches; returns the result rows.
    QList<QStringList> searchNames(frmSearch &w, const QString &given, const QString &family)
    {
        w.txtName1->clear();
        w.txtName2->clear();
        w.txtPatID->clear();
        QTest::keyClicks(w.txtName1, given);
        QTest::keyClicks(w.txtName2, family);
        search(w);
        QList<QStringList> rows;
        for (int r = 0; r < w.resultModel().rowCount(); ++r)
            rows << w.resultModel().row(r);
        return rows;
    }

    static QStringList names(const QList<QStringList> &rows)
    {
        QStringList n;
        for (const QStringList &r : rows)
            n << r.value(3);
        n.removeDuplicates();
        return n;
    }
    static QStringList dates(const QList<QStringList> &rows)
    {
        QStringList d;
        for (const QStringList &r : rows)
            d << r.value(1);
        d.sort();
        return d;
    }

    void doubleClickRow(frmSearch &w, int row)
    {
        const QModelIndex cell = w.grid1->model()->index(row, 2);
        w.grid1->scrollTo(cell);
        const QPoint at = w.grid1->visualRect(cell).center();
        QTest::mouseClick(w.grid1->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(w.grid1->viewport(), Qt::LeftButton, {}, at);
    }

    // Drags image `position` of `from` onto `to`: a real drag where a window system runs,
    // otherwise the press that selects it and the drop the viewer would receive.
    void dragImage(ui::DicomViewer *from, int position, ui::DicomViewer *to)
    {
        const QPoint start = from->tileRect(position).center();
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            QTest::mouseClick(from->viewport(), Qt::LeftButton, Qt::NoModifier, start);
            workspaceOf().DropOnViewer(to->document());
            return;
        }
        QTest::mousePress(from->viewport(), Qt::LeftButton, Qt::NoModifier, start);
        // The drag runs its own event loop; the rest of the gesture is queued to happen inside it.
        QTimer::singleShot(0, [to] {
            const QPoint over = to->viewport()->rect().center();
            QTest::mouseMove(to->viewport(), over);
            QTimer::singleShot(0, [to, over] { QTest::mouseRelease(to->viewport(), Qt::LeftButton, Qt::NoModifier, over); });
        });
        QTest::mouseMove(from->viewport(), start + QPoint(30, 0));
    }

    workspace::Workspace &workspaceOf() { return workspace->workspace(); }

    int boxesSaying(const QString &text) const
    {
        int n = 0;
        for (const auto &b : app.messages.boxes)
            n += b.text == text;
        return n;
    }
};

} // namespace

TEST_F(Road, SearchOpenReceiveAndMoveImagesIntoANewStudy)
{
    frmSearch &w = open();
    main->resize(1500, 950);
    StudyOpener *opener = AttachStudyOpener(app.ctx, *workspace, *main);
    opener->setQuietInterval(1500);

    // --- search by a family name alone, a given name alone, and both ---
    const QList<QStringList> byFamily = searchNames(w, {}, QStringLiteral("MEIER"));
    EXPECT_EQ(names(byFamily), QStringList{"MEIER ANNA"});
    EXPECT_EQ(dates(byFamily), (QStringList{"20240115", "20240302"}));
    const QList<QStringList> byGiven = searchNames(w, QStringLiteral("ANNA"), {});
    EXPECT_EQ(names(byGiven), QStringList{"MEIER ANNA"});
    const QList<QStringList> byBoth = searchNames(w, QStringLiteral("ANNA"), QStringLiteral("MEIER"));
    EXPECT_EQ(names(byBoth), QStringList{"MEIER ANNA"});
    ASSERT_EQ(dates(byBoth), (QStringList{"20240115", "20240302"}));
    EXPECT_TRUE(searchNames(w, QStringLiteral("ANNA"), QStringLiteral("KRAUSE")).value(0).value(1) == "No data");
    searchNames(w, QStringLiteral("ANNA"), QStringLiteral("MEIER"));

    // --- open the chest study ---
    int row = -1;
    for (int r = 0; r < w.resultModel().rowCount(); ++r)
        if (w.resultModel().row(r).value(1) == QLatin1String("20240115"))
            row = r;
    ASSERT_NE(row, -1);
    const QString uid = w.resultModel().studyUid(row);
    QSignalSpy opened(opener, &StudyOpener::studyOpened);
    doubleClickRow(w, row);
    ui::frmOriginal *original = workspace->originalWindow();
    ASSERT_NE(original, nullptr);
    ASSERT_NE(opener->transfer(), nullptr);
    QSignalSpy done(opener->transfer(), &StudyTransfer::completed);
    EXPECT_FALSE(main->ui().mnuSearchSt->isEnabled());

    ASSERT_TRUE(opened.wait(kWait));
    ASSERT_EVENTUALLY(workspace->studySearch() == nullptr, 5000);
    ASSERT_TRUE(done.size() == 1 || done.wait(kWait));

    // --- every image arrived, labelled; the fields come from the first image and the database ---
    StudyDocument *doc = original->document();
    ASSERT_EQ(doc->imageCount(), 5);
    for (const dicom::ImagePtr &img : doc->images())
        EXPECT_EQ(img->labels().size(), 3);
    EXPECT_EQ(original->txtPatSurename->text(), "MEIER");
    EXPECT_EQ(original->txtPatName->text(), "ANNA");
    EXPECT_EQ(original->txtPatID->text(), "QL-1001");
    EXPECT_EQ(original->txtSex->text(), "F");
    EXPECT_EQ(original->txtStudyDate->text(), "20240115");
    EXPECT_EQ(original->txtAccNum->text(), "ACC-1001-1");
    EXPECT_EQ(doc->text(StudyDocument::Field::txtStudyDateTag), uid);
    EXPECT_TRUE(original->windowTitle().contains("MEIER ANNA")) << original->windowTitle().toStdString();
    ArchiveRows rows;
    const int patient = rows.studyPatient(uid);
    ASSERT_NE(patient, -1);
    EXPECT_EQ(workspaceOf().CurrentPatientKey, QString::number(patient));
    EXPECT_EQ(boxesSaying("All images received."), 1);
    EXPECT_EQ(app.messages.boxes.size(), 1);
    EXPECT_EQ(stateText(), readyText());

    // --- the workspace has taken over: one empty new study window, New Study on ---
    EXPECT_TRUE(main->ui().mnuNewSt->isEnabled());
    EXPECT_FALSE(main->ui().mnuSearchSt->isEnabled());
    ASSERT_EQ(workspace->studyWindows().size(), 1);
    ui::frmStudy *study = workspace->studyWindows().first();
    EXPECT_EQ(study->document()->imageCount(), 0);

    // --- move the second image into the new study ---
    const dicom::ImagePtr moving = doc->image(2);
    dragImage(original->dcmViewer, 2, study->dcmViewer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return study->document()->imageCount() == 1; }, 10000));
    EXPECT_EQ(study->document()->image(1), moving);
    EXPECT_EQ(doc->imageCount(), 4);

    // --- closing the original (the operator agrees to drop its unsent images) ends the road ---
    app.messages.answerNext(MessageService::Answer::Yes);
    QMdiSubWindow *frame = WorkspaceController::frameOf(original);
    ASSERT_NE(frame, nullptr);
    frame->close();
    ASSERT_EVENTUALLY(workspace->originalWindow() == nullptr, 5000);
    EXPECT_FALSE(app.ctx.OriginalOpen);
    EXPECT_TRUE(main->ui().mnuSearchSt->isEnabled());
    EXPECT_EQ(opener->transfer(), nullptr);
}

// An opening that fails leaves no empty original window behind: the operator can open the
// study again once the cause is gone. Both ways of failing: the own port taken, and an archive
// that cannot be reached for the move.
TEST_F(Road, AFailedOpenCanBeTriedAgain)
{
    frmSearch &w = open();
    StudyOpener *opener = AttachStudyOpener(app.ctx, *workspace, *main);
    opener->setQuietInterval(500);
    const QList<QStringList> rows = searchNames(w, {}, QStringLiteral("O'BRIEN"));
    ASSERT_EQ(rows.size(), 1);
    QSignalSpy failed(opener, &StudyOpener::openFailed);

    {
        dicom::StorageReceiver squatter;
        squatter.start(QStringLiteral("OTHER"), 11112);
        doubleClickRow(w, 0);
        ASSERT_EQ(failed.size(), 1);
        ASSERT_EVENTUALLY(workspace->originalWindow() == nullptr, 5000);
        EXPECT_FALSE(app.ctx.OriginalOpen);
    }

    const QString port = app.ctx.settings.DefaultPort;
    app.ctx.settings.DefaultPort = QStringLiteral("1"); // nobody listens there
    doubleClickRow(w, 0);
    ASSERT_NE(workspace->originalWindow(), nullptr);
    ASSERT_TRUE(failed.wait(kWait));
    ASSERT_EVENTUALLY(workspace->originalWindow() == nullptr, 5000);
    EXPECT_EQ(boxesSaying(app.ctx.texts.genericFailure()), 2);
    EXPECT_EQ(stateText(), readyText());

    app.ctx.settings.DefaultPort = port;
    QSignalSpy opened(opener, &StudyOpener::studyOpened);
    doubleClickRow(w, 0);
    ASSERT_TRUE(opened.wait(kWait));
    ASSERT_NE(opener->transfer(), nullptr);
    QSignalSpy done(opener->transfer(), &StudyTransfer::completed);
    ASSERT_TRUE(opener->transfer()->isComplete() || done.wait(kWait));
    ASSERT_NE(workspace->originalWindow(), nullptr);
    EXPECT_EQ(workspace->workspace().original()->imageCount(), 3);
    EXPECT_EQ(boxesSaying(QStringLiteral("All images received.")), 1);
}
