// An original study the archive could not send whole, opened as the study search opens it:
// from an archive that sends objects only as stored (dcmqrscp) into the real original window.
#include "../dicom/dicomtesthelpers.h"
#include "asstoredarchive.h"
#include "sendtest.h"
#include "studywindowstest.h"

#include "config/appsettings.h"
#include "workspace/studycommandset.h"
#include "workspace/studyopener.h"
#include "workspace/studytransfer.h"

#include <QPushButton>
#include <QToolButton>

using namespace quillon;
using namespace quillon::test;
using quillon::workspace::StudyDocument;
using quillon::workspace::StudyTransfer;
using Field = StudyDocument::Field;

namespace {

class IncompleteOriginal : public StudyWindowsTest
{
};

} // namespace

// What arrived is shown and filled, the operator is told which objects are missing, and
// "Update Study" and "Send to BIN" ask before they go on: No leaves everything as it was.
TEST_F(IncompleteOriginal, ItIsShownAndUpdateOrBinAskFirst)
{
    QList<dicom::ImagePtr> study = loadStudy(QStringLiteral("QL-1002/s1"));
    ASSERT_EQ(study.size(), 4);
    for (const dicom::ImagePtr &img : study)
        img->setStudyUID(registeredStudy(img));
    const QString uid = study.first()->StudyUID();
    AsStoredArchive archive;
    archive.start(study, {1, 3}, 4283);
    writeArchiveSettings(app, 4283, QLatin1String(AsStoredArchive::kAet));
    app.ctx.settings = LoadSettings(app.paths);

    AttachStudyCommands(app.ctx, *controller, *main);
    StudyOpener *opener = AttachStudyOpener(app.ctx, *controller, *main);
    opener->setQuietInterval(300);
    QSignalSpy opened(opener, &StudyOpener::studyOpened);
    opener->openStudy(uid);
    ASSERT_TRUE(opened.wait(30000));
    ASSERT_NE(opener->transfer(), nullptr);
    QSignalSpy done(opener->transfer(), &StudyTransfer::completed);
    ASSERT_TRUE(opener->transfer()->isComplete() || done.wait(30000));

    ui::frmOriginal *w = controller->originalWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->document()->imageCount(), 2);
    EXPECT_EQ(w->document()->text(Field::txtStudyDateTag), uid);
    EXPECT_EQ(w->document()->text(Field::txtPatSurename), QStringLiteral("MÜLLER"));
    EXPECT_FALSE(frame(w)->isMinimized());
    ASSERT_EQ(app.messages.boxes.size(), 1);
    EXPECT_TRUE(app.messages.boxes.first().text.startsWith(
        "2 of the study's 4 objects did not arrive: the archive could not send 2 of them."))
        << app.messages.boxes.first().text.toStdString();

    const QString question = QStringLiteral(
        "The study in this window is incomplete: not all of its objects arrived from the archive. Go on all the "
        "same?");
    const struct
    {
        const char *what;
        QAbstractButton *button;
    } commands[] = {{"Update Study", w->cmdSend}, {"Send to BIN", w->cmdBIN}};
    for (const auto &c : commands) {
        SCOPED_TRACE(c.what);
        app.messages.boxes.clear();
        app.messages.answerNext(MessageService::Answer::No);
        QTest::mouseClick(c.button, Qt::LeftButton);
        QCoreApplication::processEvents();
        ASSERT_EQ(app.messages.boxes.size(), 1);
        EXPECT_EQ(app.messages.boxes.first().text, question);
        EXPECT_EQ(app.messages.boxes.first().buttons, MessageService::Buttons::YesNo);
        EXPECT_FALSE(controller->sendInProgress());
        EXPECT_EQ(rows.studyStatus(uid), QVariant());
        EXPECT_EQ(w->document()->imageCount(), 2);
    }

    // Yes goes on as without the question.
    app.messages.boxes.clear();
    app.messages.answerNext(MessageService::Answer::Yes);
    QTest::mouseClick(w->cmdBIN, Qt::LeftButton);
    ASSERT_FALSE(app.messages.boxes.isEmpty());
    EXPECT_EQ(app.messages.boxes.first().text, question);
    ASSERT_EVENTUALLY(rows.studyStatus(uid) == QVariant(-1), 10000);
}
