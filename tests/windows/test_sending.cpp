// The study windows' send and BIN buttons over the private study database: the BIN with and
// without another live study of the patient, and an "Update Study" whose node refuses the
// verification, whose archive stops half-way, and whose re-send then stores every image. The
// archive here is a private Orthanc of this test, stopped by its process id.
#include "eventually.h"
#include "sendtest.h"
#include "studywindowstest.h"

#include "config/appsettings.h"
#include "workspace/studycommandset.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>

#include <csignal>

using namespace quillon;
using namespace quillon::test;
using quillon::workspace::StudyDocument;
using Field = StudyDocument::Field;

namespace {

constexpr int kDicomPort = 4291;
constexpr int kHttpPort = 8091;

// A private archive node for this test: started and stopped through the test environment's
// script, killed outright by its process id to stop it half-way through a send.
class PrivateArchive
{
public:
    // Its storage is thrown away: no orderly shutdown to wait for.
    ~PrivateArchive()
    {
        kill();
        run(QStringLiteral("stop"));
    }
    bool start() { return run(QStringLiteral("start")); }
    void kill() { signal(SIGKILL); }
    // SIGSTOP holds the archive where it is: a sender then waits for its answer.
    void signal(int sig)
    {
        const qint64 pid = QString::fromLatin1(readPid()).trimmed().toLongLong();
        if (pid > 0)
            ::kill(pid_t(pid), sig);
    }

private:
    QByteArray readPid() const
    {
        QFile f(m_state.path() + QStringLiteral("/orthanc.pid"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool run(const QString &command)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORTHANC_DICOM_PORT"), QString::number(kDicomPort));
        env.insert(QStringLiteral("ORTHANC_HTTP_PORT"), QString::number(kHttpPort));
        env.insert(QStringLiteral("QUILLON_RUN_PID"), QString::number(QCoreApplication::applicationPid()));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("bash"),
                {testDataPath(QStringLiteral("../scripts/testenv/orthanc.sh")), command, m_state.path()});
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // In memory where possible: the archive's disk writes would set the pace of the test.
    QTemporaryDir m_state{
        QDir(QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath())
            .filePath(QStringLiteral("quillon-send-XXXXXX"))};
};

class Sending : public StudyWindowsTest
{
protected:
    Sending()
    {
        commands = AttachStudyCommands(app.ctx, *controller, *main);
        // Short, so that a send that was not cut off fails here instead of waiting for a study
        // that no registrar will ever record.
        commands->setWriteBackLimit(3000);
        writeArchiveSettings(app, kDicomPort);
        app.ctx.settings = LoadSettings(app.paths);
    }

    // The original window with `n` images of one registered study and typed patient data.
    ui::frmOriginal *originalToSend(int n)
    {
        ui::frmOriginal *w = openOriginal(n);
        StudyDocument *doc = w->document();
        doc->setText(Field::txtStudyDateTag, doc->image(1)->StudyUID());
        doc->setText(Field::txtPatID, ArchiveRows::unique(QStringLiteral("QS-")));
        doc->setText(Field::txtPatSurename, QStringLiteral("SENDER"));
        doc->setText(Field::txtPatName, QStringLiteral("ANNA"));
        doc->setText(Field::txtSex, QStringLiteral("F"));
        doc->setDtpBirth(QDate(1980, 2, 14));
        return w;
    }

    int patientOf(ui::StudyWindow *w) { return patientKeys.value(w->document()->text(Field::txtStudyDateTag)); }

    // A pending correction row; its ID.
    QString pendingCorrection()
    {
        const QString hl7 = ArchiveRows::unique(QStringLiteral("HL7P-"));
        HL7PatchValues v;
        v[0] = hl7;
        v[1] = QStringLiteral("NEW-HL7");
        StudyDatabase db(app.ctx.studyConnectionString);
        db.AddHL7Patch(v);
        db.Close();
        return QString::number(rows.patchId(hl7));
    }

    QVariant patchState(const QString &id) { return rows.patch(id.toInt()).value(13); }
    QString state() const { return main->ui().panel2->text(); }
    QString lastBox() const { return app.messages.boxes.isEmpty() ? QString() : app.messages.boxes.last().text; }
    QString errorLog() const { return QString::fromUtf8(app.readFile(QStringLiteral("Log/Error.txt"))); }
    QPushButton *cancelWait() const { return main->findChild<QPushButton *>(QStringLiteral("cmdCancelWait")); }

    StudyCommandSet *commands = nullptr;
};

} // namespace

// Cut, Paste and Remove would do nothing to the study being sent: they are off over it while
// the send runs, however the entries are refreshed, and as they were once it has ended.
TEST_F(Sending, ImageEntriesAreOffOverTheStudyBeingSent)
{
    // A node that takes the connection and never answers holds the send at its start.
    QTcpServer silent;
    QList<QTcpSocket *> peers;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection())
            peers << s;
    });
    writeArchiveSettings(app, silent.serverPort());
    app.ctx.settings = LoadSettings(app.paths);
    ui::frmOriginal *w = originalToSend(3);
    ui::frmStudy *other = openStudy(1);
    workspace::Workspace &ws = controller->workspace();
    MainWindowUi &ui = main->ui();
    const QList<QAction *> entries{ui.mnuCut, ui.mnuPaste, ui.mnuRemove, ui.mnuCut2, ui.mnuPaste2, ui.mnuRemove2};
    auto enabled = [&] {
        QList<bool> on;
        for (QAction *a : entries)
            on << a->isEnabled();
        return on;
    };
    const QList<bool> allOn(entries.size(), true);
    const QList<bool> allOff(entries.size(), false);

    // An image of the other window is cut and one of the original marked: every entry can act.
    pressImage(other, 1);
    ui.mnuCut->trigger();
    pressImage(w, 1);
    ws.PrepareImageKeys(w->document());
    ASSERT_EQ(enabled(), allOn);

    QTest::mouseClick(w->cmdSend, Qt::LeftButton);
    ASSERT_TRUE(controller->sendInProgress());
    EXPECT_EQ(enabled(), allOff);
    // A press, the menu bar's Image menu and the keys recompute the entries: still off.
    pressImage(w, 2);
    EXPECT_EQ(enabled(), allOff);
    controller->refreshImageMenu();
    EXPECT_EQ(enabled(), allOff);
    ws.PrepareImageKeys(w->document());
    EXPECT_EQ(enabled(), allOff);
    // Over the other window Cut and Remove act as ever; Paste from the study being sent cannot.
    pressImage(other, 1);
    EXPECT_TRUE(ui.mnuCut->isEnabled());
    EXPECT_TRUE(ui.mnuRemove->isEnabled());
    pressImage(w, 1);
    EXPECT_EQ(enabled(), allOff);

    ASSERT_EVENTUALLY(!peers.isEmpty(), 20000);
    for (QTcpSocket *s : peers)
        s->abort();
    ASSERT_EVENTUALLY(!controller->sendInProgress(), 30000);
    EXPECT_FALSE(app.messages.boxes.isEmpty()) << "the failed send is reported";
    EXPECT_FALSE(w->document()->isLocked());
    EXPECT_EQ(enabled(), allOn);
}

// A patient ID with a backslash typed into the study window: the send stops before it changes
// anything, says which field breaks which rule in the settings' language, and leaves the window
// with its images and typed values as they were.
TEST_F(Sending, ATypedValueTheImagesCannotHoldIsRefusedBeforeTheSend)
{
    ui::frmStudy *w = openStudy(2);
    StudyDocument *doc = w->document();
    const dicom::ImagePtr img = doc->image(2);
    const QString study = img->StudyUID(), instance = img->InstanceUID(), patient = img->PatientID();
    QTest::keyClicks(w->txtPatID, QStringLiteral("QS-1\\QS-2"));
    QTest::keyClicks(w->txtPatSurename, QStringLiteral("NOWAK"));
    QTest::keyClicks(w->txtPatName, QStringLiteral("EWA"));
    QTest::keyClicks(w->txtSex, QStringLiteral("F"));
    doc->setDtpBirth(QDate(1980, 2, 14));
    const struct
    {
        const char *language, *box;
    } cases[] = {
        {"English", "The study was not sent: the value of \"Patient ID\" breaks a rule of DICOM. A backslash (\\) "
                    "is not allowed: it separates values in DICOM. No image was changed."},
        {"Deutsch", "Die Studie wurde nicht gesendet: Der Wert von \"Patienten-ID\" verletzt eine Regel von DICOM. "
                    "Ein umgekehrter Schrägstrich (\\) ist nicht erlaubt: Er trennt in DICOM Werte. Es wurde kein "
                    "Bild verändert."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        app.ctx.settings.Language = QLatin1String(c.language);
        app.messages.boxes.clear();
        QTest::mouseClick(w->cmdSend, Qt::LeftButton);
        ASSERT_EVENTUALLY(!controller->sendInProgress(), 10000);
        ASSERT_EQ(app.messages.boxes.size(), 1);
        EXPECT_EQ(lastBox(), QString::fromUtf8(c.box));
        EXPECT_EQ(app.messages.boxes[0].icon, MessageService::Icon::Critical);
    }
    EXPECT_EQ(w->txtPatID->text(), "QS-1\\QS-2");
    EXPECT_EQ(doc->imageCount(), 2);
    EXPECT_EQ(img->StudyUID(), study);
    EXPECT_EQ(img->InstanceUID(), instance);
    EXPECT_EQ(img->PatientID(), patient);
    EXPECT_FALSE(doc->isLocked());
    EXPECT_TRUE(w->cmdSend->isEnabled());
    EXPECT_FALSE(app.exists("Log/Sent.txt"));
}

TEST_F(Sending, SendToBinBlanksThePatientOnlyWhenNoOtherStudyOfTheirsIsLive)
{
    for (const bool otherLive : {false, true}) {
        SCOPED_TRACE(otherLive ? "another live study" : "the only study");
        app.messages.boxes.clear();
        studyUids.clear(); // a study and patient of their own
        ui::frmOriginal *w = openOriginal(1);
        const QString study = w->document()->image(1)->StudyUID();
        w->document()->setText(Field::txtStudyDateTag, study);
        const int patient = patientOf(w);
        if (otherLive)
            rows.addStudy(ArchiveRows::unique(QStringLiteral("1.2.826.0.1.3680043.9.7007.")), patient);

        QTest::mouseClick(w->cmdBIN, Qt::LeftButton);
        EXPECT_EQ(rows.studyStatus(study), QVariant(-1));
        const ArchiveRows::Patient p = rows.patient(patient);
        EXPECT_EQ(p.PATNachname == QLatin1String("xyxyxy"), !otherLive);
        EXPECT_EQ(p.PATVorname == QLatin1String("xyxyxy"), !otherLive);
        if (otherLive) {
            ASSERT_EQ(app.messages.boxes.size(), 1);
            EXPECT_EQ(app.messages.boxes[0].text, "Not all images moved yet.");
            EXPECT_EQ(app.messages.boxes[0].icon, MessageService::Icon::Information);
        } else {
            EXPECT_EQ(p.PATGeschlecht, "O");
            EXPECT_TRUE(app.messages.boxes.isEmpty());
        }
        EXPECT_EQ(sentRecord(app, "bin").last(),
                  app.clock.now().toString("yyyy-MM-dd HH:mm:ss") + "\tbin\tstudy " + study + "\tSend to BIN");
        EXPECT_EQ(state(), app.ctx.texts.readyText());
        EXPECT_FALSE(app.ctx.studyDb().isOpen());
        EXPECT_TRUE(closeWindow(w));
    }

    // A study the archive does not hold: reported with the window's caption in the log.
    ui::frmOriginal *w = openOriginal(1);
    w->document()->setText(Field::txtStudyDateTag, QStringLiteral("1.2.826.0.1.3680043.9.7008.404"));
    app.messages.boxes.clear();
    QTest::mouseClick(w->cmdBIN, Qt::LeftButton);
    ASSERT_EQ(app.messages.boxes.size(), 1);
    EXPECT_TRUE(lastBox().startsWith("-1-Send to BIN: the archive holds no study")) << lastBox().toStdString();
    EXPECT_EQ(app.messages.boxes[0].icon, MessageService::Icon::Critical);
    EXPECT_TRUE(errorLog().contains(" - Send to BIN - " + w->windowTitle())) << errorLog().toStdString();
    EXPECT_EQ(state(), app.ctx.texts.readyText());
}

// The road of a failing "Update Study": refused, then cut off half-way, then sent again whole.
// Neither failure touches the database; the window is locked while the send runs.
TEST_F(Sending, UpdateStudyFailuresLeaveTheDatabaseAloneAndAResendStoresEveryImage)
{
    PrivateArchive archive;
    ASSERT_TRUE(archive.start());
    constexpr int n = 200;
    ui::frmOriginal *w = originalToSend(n);
    ui::frmStudy *other = openStudy(1);
    StudyDocument *doc = w->document();
    const QString received = doc->text(Field::txtStudyDateTag);
    const int patient = patientOf(w);
    const QString correction = pendingCorrection();
    doc->setAppliedCorrectionId(correction);
    doc->setText(Field::txthl7ID, QStringLiteral("HL7-SENT"));
    QSignalSpy corrected(commands, &StudyCommandSet::correctionDone);
    auto databaseUntouched = [&] {
        EXPECT_EQ(rows.studyStatus(received), QVariant());
        EXPECT_EQ(patchState(correction), QVariant(0));
        EXPECT_EQ(rows.patient(patient).PATID2.toString(), "HL7");
        EXPECT_TRUE(corrected.isEmpty());
        EXPECT_TRUE(w->document()->tag().isEmpty());
    };

    // --- the node refuses the verification: nothing sent, nothing changed ---
    writeArchiveSettings(app, kDicomPort, QStringLiteral("WRONG"));
    app.ctx.settings = LoadSettings(app.paths);
    QTest::mouseClick(w->cmdSend, Qt::LeftButton);
    ASSERT_EVENTUALLY(!app.messages.boxes.isEmpty(), 20000);
    EXPECT_TRUE(lastBox().contains(QStringLiteral("WRONG at 127.0.0.1:%1 did not answer").arg(kDicomPort)))
        << lastBox().toStdString();
    ASSERT_EVENTUALLY(!controller->sendInProgress(), 5000);
    databaseUntouched();
    EXPECT_TRUE(sentRecord(app, "sent").isEmpty());

    // --- the archive goes away half-way ---
    writeArchiveSettings(app, kDicomPort);
    app.ctx.settings = LoadSettings(app.paths);
    app.messages.boxes.clear();
    QTest::mouseClick(w->cmdSend, Qt::LeftButton);
    ASSERT_TRUE(controller->sendInProgress());
    // Locked while it runs: no edit, no close of the window or the program, no second send.
    EXPECT_FALSE(w->picSearch->isEnabled());
    EXPECT_FALSE(other->cmdSend->isEnabled());
    EXPECT_FALSE(closeWindow(w));
    bool cancel = false;
    main->Form_QueryUnload(cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(exit.ended, 0);
    EXPECT_EQ(lastBox(), "A study is being sent. Quillon can be closed once the send has ended.");
    app.messages.boxes.clear();
    // Held as soon as the stores begin, let go until at least one image is in, held again and
    // then killed: the send is cut off after some but not all images, whatever the machine's pace.
    ASSERT_EVENTUALLY(state().startsWith(app.ctx.texts.status(3)), 20000);
    archive.signal(SIGSTOP);
    if (sentRecord(app, "sent").isEmpty()) {
        archive.signal(SIGCONT);
        ASSERT_EVENTUALLY(!sentRecord(app, "sent").isEmpty(), 20000);
        archive.signal(SIGSTOP);
    }
    archive.kill();
    ASSERT_EVENTUALLY(!controller->sendInProgress(), 30000);
    ASSERT_EQ(app.messages.boxes.size(), 1);
    const int stored = int(sentRecord(app, "sent").size());
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, n);
    EXPECT_TRUE(lastBox().contains(QStringLiteral("Image %1 of %2 could not be stored on ORTHANC at 127.0.0.1:%3")
                                       .arg(stored + 1)
                                       .arg(n)
                                       .arg(kDicomPort)))
        << lastBox().toStdString();
    EXPECT_TRUE(errorLog().contains(QStringLiteral("image %1 of %2 of study").arg(stored + 1).arg(n)));
    databaseUntouched();
    EXPECT_TRUE(w->picSearch->isEnabled());
    EXPECT_TRUE(other->cmdSend->isEnabled());

    // --- sent again once the archive is back: every image, under new UIDs; the archive is
    // left unregistered, so the operator stops waiting for it ---
    ASSERT_TRUE(archive.start());
    doc->setAppliedCorrectionId({});
    app.messages.boxes.clear();
    commands->setWriteBackLimit(60000);
    QTest::mouseClick(w->cmdSend, Qt::LeftButton);
    ASSERT_EVENTUALLY(cancelWait() && cancelWait()->isVisible(), 30000);
    ASSERT_EVENTUALLY(state().startsWith("Waiting for the archive to register the sent study"), 5000);
    EXPECT_TRUE(controller->sendInProgress());
    QTest::mouseClick(cancelWait(), Qt::LeftButton);
    ASSERT_EVENTUALLY(!controller->sendInProgress(), 5000);
    EXPECT_FALSE(cancelWait()->isVisible());
    ASSERT_EQ(app.messages.boxes.size(), 1);
    EXPECT_TRUE(lastBox().startsWith(app.ctx.texts.message(6) + "\r\nThe HL7 ID was not written"));
    const QString sent = controller->workspace().LastSentStudyUID;
    EXPECT_TRUE(errorLog().contains("was not written for the sent study " + sent + ": the operator stopped waiting"));
    EXPECT_EQ(archiveInstances(sent, kHttpPort).size(), n);
    EXPECT_EQ(rows.studyStatus(received), QVariant(-1));
    EXPECT_EQ(patchState(correction), QVariant(0)) << "no correction was applied";
    EXPECT_TRUE(corrected.isEmpty());
    EXPECT_EQ(rows.patient(patient).PATID2.toString(), "HL7");
    EXPECT_EQ(doc->tag(), "Send");
    EXPECT_EQ(sentRecord(app, "sent").size(), stored + n);
    EXPECT_EQ(state(), app.ctx.texts.readyText());
}
