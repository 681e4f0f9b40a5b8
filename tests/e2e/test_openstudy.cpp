// Opening a study from the search: the main window, the study search and the workspace, with
// the real archive. The original study window is a plain stand-in here (the opener only needs
// a window whose life bounds the transfer).
#include "archiverows.h"
#include "eventually.h"
#include "searchtest.h"

#include "dicom/storagereceiver.h"
#include "workspace/studydocument.h"
#include "workspace/studyopener.h"
#include "workspace/studytransfer.h"
#include "workspace/workspace.h"

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTableView>

using namespace quillon;
using namespace quillon::test;
using quillon::workspace::StudyDocument;
using quillon::workspace::StudyTransfer;
using Field = StudyDocument::Field;

namespace {

constexpr int kWait = 30000;

class OpenStudy : public SearchWindowFixture
{
protected:
    frmSearch &openWithOpener()
    {
        frmSearch &w = open();
        StudyOpener::Hooks hooks;
        hooks.showOriginal = [this](StudyDocument &) {
            originalWindow = new QWidget;
            originalWindow->setObjectName(QStringLiteral("frmOriginal"));
            main->mdiArea()->addSubWindow(originalWindow)->show();
            return originalWindow.data();
        };
        hooks.setNewStudyEnabled = [this](bool on) { main->setNewStudyEnabled(on); };
        hooks.newStudyForm = [this] {
            calls << QStringLiteral("newStudyForm");
            ws.NewStudyDocument();
        };
        hooks.unloadStudySearch = [this] {
            calls << QStringLiteral("unloadStudySearch");
            workspace->unloadStudySearch();
        };
        hooks.autoAlign = [this] { calls << QStringLiteral("autoAlign"); };
        opener = std::make_unique<StudyOpener>(app.ctx, ws, hooks, main.get());
        opener->setQuietInterval(1500);
        QObject::connect(workspace, &WorkspaceController::openStudyRequested, opener.get(),
                         [this](const QString &uid) { opener->openStudy(uid); });
        return w;
    }

    // Searches by family name and double-clicks the row of the study dated `date`.
    QString activate(frmSearch &w, const QString &family, const QString &date)
    {
        w.txtName2->setText(family);
        search(w);
        for (int r = 0; r < w.resultModel().rowCount(); ++r) {
            if (w.resultModel().row(r).value(1) != date)
                continue;
            const QModelIndex cell = w.grid1->model()->index(r, 2);
            w.grid1->scrollTo(cell);
            const QPoint at = w.grid1->visualRect(cell).center();
            QTest::mouseClick(w.grid1->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(w.grid1->viewport(), Qt::LeftButton, {}, at);
            return w.resultModel().row(r).value(0);
        }
        ADD_FAILURE() << "no study of " << family.toStdString() << " on " << date.toStdString();
        return {};
    }

    int boxesSaying(const QString &text) const
    {
        int n = 0;
        for (const auto &b : app.messages.boxes)
            n += b.text == text;
        return n;
    }

    workspace::Workspace ws{app.ctx};
    std::unique_ptr<StudyOpener> opener;
    QPointer<QWidget> originalWindow;
    QStringList calls;
};

} // namespace

TEST_F(OpenStudy, ARowOpensItsStudyAndTheWorkspaceTakesOver)
{
    frmSearch &w = openWithOpener();
    QSignalSpy opened(opener.get(), &StudyOpener::studyOpened);
    const QString uid = activate(w, QStringLiteral("MEIER"), QStringLiteral("20240115"));
    ASSERT_FALSE(uid.isEmpty());

    // The activation returned with the move still under way: the interface does not wait.
    EXPECT_EQ(app.ctx.SelectedStudyUID, uid);
    EXPECT_TRUE(app.ctx.OriginalOpen);
    ASSERT_NE(opener->transfer(), nullptr);
    EXPECT_TRUE(opener->transfer()->isListening());
    EXPECT_TRUE(stateText().startsWith(app.ctx.texts.status(5))) << stateText().toStdString();
    StudyDocument *doc = ws.original();
    ASSERT_NE(doc, nullptr);

    ASSERT_TRUE(opened.wait(kWait));
    EXPECT_EQ(calls, (QStringList{"newStudyForm", "unloadStudySearch", "autoAlign"}));
    ASSERT_EVENTUALLY(workspace->studySearch() == nullptr, 5000);
    EXPECT_EQ(stateText(), readyText());
    EXPECT_FALSE(originalWindow->testAttribute(Qt::WA_SetCursor)) << "no hourglass left over the original";
    EXPECT_TRUE(main->ui().mnuNewSt->isEnabled());
    EXPECT_TRUE(main->ui().button[3]->isEnabled());
    // With the original open, the closed search leaves Search Study off.
    EXPECT_FALSE(main->ui().mnuSearchSt->isEnabled());
    EXPECT_FALSE(main->ui().button[2]->isEnabled());
    EXPECT_EQ(app.ctx.StudyWindowCount, 2); // the original and the first new study

    QSignalSpy done(opener->transfer(), &StudyTransfer::completed);
    ASSERT_TRUE(opener->transfer()->isComplete() || done.wait(kWait));
    EXPECT_EQ(doc->imageCount(), 5);
    for (const dicom::ImagePtr &img : doc->images())
        EXPECT_EQ(img->labels().size(), 3);
    EXPECT_EQ(doc->text(Field::txtPatSurename), QStringLiteral("MEIER"));
    EXPECT_EQ(doc->text(Field::txtPatName), QStringLiteral("ANNA"));
    EXPECT_EQ(doc->text(Field::txtStudyDateTag), uid);
    ArchiveRows rows;
    EXPECT_EQ(ws.CurrentPatientKey, QString::number(rows.studyPatient(uid)));
    EXPECT_EQ(boxesSaying(QStringLiteral("All images received.")), 1);
    EXPECT_EQ(app.messages.boxes.size(), 1);

    // A second study is not opened into the same original.
    opener->openStudy(QStringLiteral("1.2.3.4"));
    EXPECT_EQ(ws.original(), doc);
    EXPECT_EQ(app.ctx.SelectedStudyUID, uid);

    // Closing the original window ends its transfer.
    delete originalWindow.data();
    EXPECT_EQ(opener->transfer(), nullptr);
}

// The own port taken by someone else: opening reports it and the status bar does not stay busy.
TEST_F(OpenStudy, AReceiverThatCannotListenIsReported)
{
    frmSearch &w = openWithOpener();
    dicom::StorageReceiver squatter;
    squatter.start(QStringLiteral("OTHER"), 11112);
    QSignalSpy failed(opener.get(), &StudyOpener::openFailed);
    activate(w, QStringLiteral("O'BRIEN"), QStringLiteral("20240610"));
    ASSERT_EQ(failed.size(), 1);
    ASSERT_EQ(app.messages.boxes.size(), 1);
    EXPECT_EQ(app.messages.boxes.first().text, app.ctx.texts.genericFailure());
    EXPECT_EQ(stateText(), readyText());
    EXPECT_NE(workspace->studySearch(), nullptr) << "the search stays for another try";
    EXPECT_TRUE(app.exists(QStringLiteral("Log/Error.txt")));
}
