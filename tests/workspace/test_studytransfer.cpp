// The transfer of the original study: images arriving from the archive's move fill the original
// document; a quiet period ends the transfer. Against the test archive (Orthanc, the study
// database and the registrar) and the real receiver on the own port.
#include "../dicom/dicomtesthelpers.h"
#include "workspacetest.h"

#include "dicom/dicomnet.h"
#include "dicom/storagereceiver.h"
#include "workspace/studytransfer.h"

#include <QSignalSpy>
#include <QTest>

using namespace quillon;
using namespace quillon::test;
using quillon::workspace::StudyDocument;
using quillon::workspace::StudyTransfer;
using Field = StudyDocument::Field;

namespace {

constexpr int kWait = 30000;

class Transfer : public ArchiveWorkspaceTest
{
protected:
    Transfer()
    {
        app.ctx.texts.StatusTexts[5] = QStringLiteral("Receiving");
        app.ctx.texts.StatusTexts[7] = QStringLiteral("Ready");
        app.ctx.settings.OwnAET = QStringLiteral("QUILLON");
        app.ctx.settings.OwnPort = QStringLiteral("11112");
        doc = ws.openOriginal();
        transfer = std::make_unique<StudyTransfer>(app.ctx, ws, *doc);
        transfer->setStatusWindows(&mainWindow, &originalWindow);
    }

    int boxesSaying(const QString &text) const
    {
        int n = 0;
        for (const auto &b : app.messages.boxes)
            n += b.text == text;
        return n;
    }

    QList<RecordingStatus::Call> statusCalls() const { return app.status.calls; }

    static const QString kAllReceived;

    QObject mainWindow, originalWindow;
    StudyDocument *doc = nullptr;
    std::unique_ptr<StudyTransfer> transfer;
};

const QString Transfer::kAllReceived = QStringLiteral("All images received.");

// Feeds `images` to the handler one by one, `gapMs` apart, from the event loop.
void feed(StudyTransfer &t, const QList<dicom::ImagePtr> &images, int gapMs, QObject *owner)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(gapMs);
    auto next = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, owner, [&t, images, next, timer] {
        if (*next >= images.size()) {
            timer->stop();
            return;
        }
        t.dcmViewer_ImageReceived(images.at((*next)++));
    });
    timer->start();
}

} // namespace

TEST_F(Transfer, ArrivalsCloserThanTheQuietIntervalKeepItReceiving)
{
    EXPECT_EQ(transfer->tmrReceive.interval(), 5000);
    EXPECT_FALSE(transfer->tmrReceive.isActive()) << "nothing has arrived: no quiet period yet";
    app.logs.EnableDebug();

    // Twelve images a tenth of the quiet interval apart span more than the interval itself:
    // only a countdown that restarts with every image lets them all in before the tick.
    transfer->setQuietInterval(1000);
    const QList<dicom::ImagePtr> images = registered(sampleImages(12));
    QSignalSpy done(transfer.get(), &StudyTransfer::completed);
    QSignalSpy progress(transfer.get(), &StudyTransfer::progress);
    feed(*transfer, images, 100, doc);
    ASSERT_TRUE(done.wait(kWait));

    EXPECT_EQ(progress.size(), 12) << "the tick came before the last image";
    EXPECT_EQ(doc->imageCount(), 12);
    for (const dicom::ImagePtr &img : doc->images())
        EXPECT_EQ(img->labels().size(), 3) << "every image gets its overlay labels";
    EXPECT_FALSE(transfer->tmrReceive.isActive());
    EXPECT_FALSE(doc->layout().redrawSuspended);
    EXPECT_EQ(doc->text(Field::txtPatID), images.first()->PatientID());
    EXPECT_EQ(doc->text(Field::txthl7ID), QStringLiteral("HL7"));
    EXPECT_EQ(boxesSaying(kAllReceived), 1);
    EXPECT_EQ(app.messages.boxes.last().icon, MessageService::Icon::Information);
    EXPECT_EQ(app.messages.boxes.last().title, QStringLiteral("Quillon"));

    // Idle for the main window and for the original window, in that order.
    const auto calls = statusCalls();
    ASSERT_GE(calls.size(), 2);
    EXPECT_FALSE(calls[calls.size() - 2].working);
    EXPECT_EQ(calls[calls.size() - 2].window, &mainWindow);
    EXPECT_FALSE(calls.last().working);
    EXPECT_EQ(calls.last().window, &originalWindow);

    const QString debug = QString::fromUtf8(app.readFile(QStringLiteral("Log/Debug.txt")));
    EXPECT_LT(debug.indexOf(QStringLiteral("Fill Fields")), debug.indexOf(QStringLiteral("Sort")));
    EXPECT_LT(debug.indexOf(QStringLiteral("Sort")), debug.indexOf(QStringLiteral("Ready")));
    EXPECT_NE(debug.indexOf(QStringLiteral("Fill Fields")), -1);

    // A second tick (the timer restarted by nothing) tells the operator nothing new.
    transfer->tmrReceive_Timer();
    EXPECT_EQ(boxesSaying(kAllReceived), 1);
}

TEST_F(Transfer, MovesAStudyFromTheArchiveIntoTheOriginal)
{
    const QList<dicom::ImagePtr> expected = loadStudy(QStringLiteral("QL-1001/s1"));
    ASSERT_EQ(expected.size(), 5);
    const QString uid = expected.first()->StudyUID();
    transfer->setQuietInterval(1500);

    QSignalSpy moved(transfer.get(), &StudyTransfer::moveFinished);
    QSignalSpy done(transfer.get(), &StudyTransfer::completed);
    transfer->startReceiving(uid);
    EXPECT_TRUE(transfer->isListening());
    EXPECT_TRUE(doc->layout().redrawSuspended) << "the viewer waits for the whole study";
    transfer->startMove(archiveNode());
    EXPECT_TRUE(transfer->isMoving()) << "the move runs off the UI thread";
    ASSERT_FALSE(statusCalls().isEmpty());
    EXPECT_TRUE(statusCalls().first().working);
    EXPECT_EQ(statusCalls().first().text, QStringLiteral("Receiving"));

    ASSERT_TRUE(moved.wait(kWait));
    EXPECT_EQ(moved.first().first().value<dicom::MoveResult>().completed, 5);
    ASSERT_TRUE(done.size() == 1 || done.wait(kWait));
    EXPECT_FALSE(transfer->isListening()) << "the tick closes the port";

    // Every image of the study, once each, labelled.
    QStringList got, want;
    for (const dicom::ImagePtr &img : doc->images()) {
        got << img->InstanceUID();
        EXPECT_EQ(img->labels().size(), 3);
        EXPECT_EQ(img->StudyUID(), uid);
    }
    for (const dicom::ImagePtr &img : expected)
        want << img->InstanceUID();
    got.sort();
    want.sort();
    EXPECT_EQ(got, want);

    // Progress was shown while the move ran: the busy text counted the images.
    bool counted = false;
    for (const auto &c : statusCalls())
        counted = counted || (c.working && c.text.startsWith(QStringLiteral("Receiving (")));
    EXPECT_TRUE(counted);

    // Fields from the first image and, through the registrar's row, the study database.
    EXPECT_EQ(doc->text(Field::txtStudyDateTag), uid);
    EXPECT_EQ(doc->text(Field::txtPatID), QStringLiteral("QL-1001"));
    EXPECT_EQ(doc->text(Field::txtPatSurename), QStringLiteral("MEIER"));
    EXPECT_EQ(doc->text(Field::txtPatName), QStringLiteral("ANNA"));
    EXPECT_EQ(doc->text(Field::txtSex), QStringLiteral("F"));
    EXPECT_EQ(doc->text(Field::txtStudyDate), QStringLiteral("20240115"));
    EXPECT_EQ(doc->text(Field::txtAccNum), QStringLiteral("ACC-1001-1"));
    EXPECT_EQ(doc->dtpBirth(), QDate(1980, 2, 14));
    const int patient = rows.studyPatient(uid);
    ASSERT_NE(patient, -1) << "the registrar has recorded the archive's study";
    EXPECT_EQ(ws.CurrentPatientKey, QString::number(patient));

    EXPECT_EQ(boxesSaying(kAllReceived), 1);
    EXPECT_EQ(app.messages.boxes.size(), 1) << app.messages.boxes.first().text.toStdString();
    EXPECT_GE(doc->layout().rows * doc->layout().columns, 5) << "the viewer is tiled for every image";
}

TEST_F(Transfer, AnImageOfAnotherStudyIsRefused)
{
    const QList<dicom::ImagePtr> wanted = loadStudy(QStringLiteral("QL-1001/s1"));
    const QList<dicom::ImagePtr> stray = loadStudy(QStringLiteral("QL-1003/s1"));
    transfer->startReceiving(wanted.first()->StudyUID());

    // Another patient's study sent to the own port must not land in this window.
    EXPECT_THROW(dicom::StoreStudy(receiverNode(), stray.mid(0, 1)), Error);
    QSignalSpy progress(transfer.get(), &StudyTransfer::progress);
    dicom::StoreStudy(receiverNode(), wanted.mid(0, 1));
    ASSERT_TRUE(progress.wait(kWait));
    ASSERT_EQ(doc->imageCount(), 1);
    EXPECT_EQ(doc->image(1)->InstanceUID(), wanted.first()->InstanceUID());
}

// A move that fails is reported as a failure, never as "All images received.", and keeps
// whatever had already arrived.
TEST_F(Transfer, AFailedMoveIsReportedAndKeepsWhatArrived)
{
    struct Case
    {
        const char *name;
        int arrivedBefore;
    };
    for (const Case c : {Case{"nothing arrived", 0}, Case{"one image arrived", 1}}) {
        SCOPED_TRACE(c.name);
        app.messages.boxes.clear();
        app.status.calls.clear();
        doc = ws.NewStudyDocument(); // a fresh document per case; the kind does not matter here
        transfer = std::make_unique<StudyTransfer>(app.ctx, ws, *doc);
        transfer->setStatusWindows(&mainWindow, &originalWindow);
        transfer->setQuietInterval(500);

        const QList<dicom::ImagePtr> images = registered(sampleImages(1));
        transfer->startReceiving(images.first()->StudyUID());
        for (int i = 0; i < c.arrivedBefore; ++i)
            transfer->dcmViewer_ImageReceived(images.at(i));

        dicom::DicomNode nowhere = archiveNode();
        nowhere.port = 1; // nothing listens there
        QSignalSpy failed(transfer.get(), &StudyTransfer::moveFailed);
        QSignalSpy done(transfer.get(), &StudyTransfer::completed);
        transfer->startMove(nowhere);
        ASSERT_TRUE(failed.wait(kWait));

        ASSERT_EQ(app.messages.boxes.size(), 1);
        EXPECT_EQ(app.messages.boxes.first().text, app.ctx.texts.genericFailure());
        EXPECT_EQ(app.messages.boxes.first().icon, MessageService::Icon::Critical);
        EXPECT_FALSE(statusCalls().last().working) << "the status bar does not stay busy";
        EXPECT_TRUE(app.exists(QStringLiteral("Log/Error.txt")));

        if (c.arrivedBefore == 0) {
            EXPECT_FALSE(transfer->isListening()) << "nothing more can come";
        } else {
            ASSERT_TRUE(done.size() == 1 || done.wait(kWait));
            EXPECT_EQ(doc->imageCount(), 1);
            EXPECT_EQ(doc->text(Field::txtPatID), images.first()->PatientID());
        }
        EXPECT_EQ(boxesSaying(kAllReceived), 0);
    }
}

// Closing the window mid-transfer: the port closes, the status bar returns to idle and the
// move's late answer finds no one.
TEST_F(Transfer, ATransferThatGoesAwayStopsReceiving)
{
    const QList<dicom::ImagePtr> study = loadStudy(QStringLiteral("QL-1002/s1"));
    transfer->startReceiving(study.first()->StudyUID());
    transfer->startMove(archiveNode());
    ASSERT_TRUE(statusCalls().last().working);
    transfer.reset();
    EXPECT_FALSE(statusCalls().last().working) << "the status bar must not stay busy for a move nobody awaits";

    // The port is free again at once: another receiver can take it.
    dicom::StorageReceiver again;
    EXPECT_NO_THROW(again.start(QStringLiteral("QUILLON"), 11112));
    again.stop();
    EXPECT_TRUE(app.messages.boxes.isEmpty());
}

// The study has gone from the archive since the search: the archive refuses the move. That is
// a failure for the operator, not a transfer that waits forever for images.
TEST_F(Transfer, AStudyTheArchiveNoLongerHoldsIsAFailure)
{
    transfer->startReceiving(dicom::NewUid());
    QSignalSpy failed(transfer.get(), &StudyTransfer::moveFailed);
    transfer->startMove(archiveNode());
    ASSERT_TRUE(failed.wait(kWait));
    EXPECT_FALSE(transfer->isListening());
    ASSERT_EQ(app.messages.boxes.size(), 1);
    EXPECT_EQ(app.messages.boxes.first().text, app.ctx.texts.genericFailure());
    EXPECT_FALSE(statusCalls().last().working);
    EXPECT_FALSE(transfer->isComplete());
}
