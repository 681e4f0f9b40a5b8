// Sending a study document: the rewrite (series runs, names, values), the refusals before any
// UID changes, and sends to the test archive (Orthanc) that succeed, are refused at the
// verification, or are refused for one image.
#include "eventually.h"
#include "sendtest.h"
#include "workspacetest.h"

#include "dicom/dicomuid.h"
#include "workspace/sendstudy.h"

#include <QSet>

using namespace quillon;
using namespace quillon::test;
using quillon::workspace::SendFields;
using quillon::workspace::StudyDocument;
using quillon::workspace::StudySend;
using Field = StudyDocument::Field;

namespace {

// Sample files 0..2 are series 1 of the chest study, 3..4 its series 2.
dicom::ImagePtr seriesImage(QChar series, int nth)
{
    return sampleImages(1, series == QLatin1Char('A') ? nth % 3 : 3 + nth % 2).first();
}

// Images in the order a pattern such as "AABA" gives, each a distinct object.
QList<dicom::ImagePtr> inOrder(const QString &pattern)
{
    QList<dicom::ImagePtr> list;
    QHash<QChar, int> used;
    for (QChar c : pattern)
        list << seriesImage(c, used[c]++);
    return list;
}

// The run pattern of new series UIDs: "AABA" -> "0012".
QString runs(const QList<dicom::ImagePtr> &images)
{
    QString out;
    QStringList seen;
    for (const dicom::ImagePtr &img : images) {
        if (!seen.contains(img->SeriesUID()))
            seen << img->SeriesUID();
        out += QString::number(seen.indexOf(img->SeriesUID()));
    }
    return out;
}

SendFields typedFields()
{
    SendFields f;
    f.patientId = QStringLiteral("QS-1");
    f.familyName = QStringLiteral("ŁUKASZEWICZ");
    f.givenName = QStringLiteral("ŻANETA");
    f.sex = QStringLiteral("F");
    f.birthDate = QDate(1977, 5, 3);
    f.comment = QStringLiteral("Split from the chest study");
    f.accessionNumber = QStringLiteral("ACC-S-1");
    return f;
}

class SendStudyTest : public WorkspaceTest
{
protected:
    SendStudyTest()
    {
        app.installLabelDatabase();
        writeArchiveSettings(app);
        app.ctx.settings = LoadSettings(app.paths);
        auto &t = app.ctx.texts;
        t.Messages[7] = QStringLiteral("Nothing to send.");
        t.Messages[8] = QStringLiteral("Fill the fields.");
        for (int i = 0; i <= 8; ++i)
            t.StatusTexts[i] = QStringLiteral("S%1").arg(i);
    }

    StudyDocument *filled(const QList<dicom::ImagePtr> &images)
    {
        StudyDocument *doc = ws.NewStudyDocument();
        doc->appendImages(images);
        const SendFields f = typedFields();
        doc->setText(Field::txtPatID, f.patientId);
        doc->setText(Field::txtPatSurename, f.familyName);
        doc->setText(Field::txtPatName, f.givenName);
        doc->setText(Field::txtSex, f.sex);
        doc->setDtpBirth(f.birthDate);
        doc->setText(Field::txtComment, f.comment);
        doc->setText(Field::txtAccNum, f.accessionNumber);
        return doc;
    }

    // Runs a send to its end; its result.
    workspace::SendResult send(StudyDocument *doc, std::optional<NodeRecord> node = std::nullopt)
    {
        StudySend s(ws, *doc, node);
        QSignalSpy finished(&s, &StudySend::finished);
        s.start();
        EXPECT_TRUE(finished.size() == 1 || finished.wait(30000));
        return s.result();
    }

    QStringList boxTexts() const
    {
        QStringList t;
        for (const auto &b : app.messages.boxes)
            t << b.text;
        return t;
    }
};

} // namespace

TEST_F(SendStudyTest, ARunOfConsecutiveImagesOfOneOldSeriesBecomesOneNewSeries)
{
    const struct
    {
        const char *order;
        const char *runs;
    } cases[] = {{"A", "0"},           {"AAA", "000"},   {"AABA", "0012"},
                 {"AABABB", "001233"}, {"ABAB", "0123"}, {"AABB", "0011"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.order);
        const QList<dicom::ImagePtr> images = inOrder(QString::fromLatin1(c.order));
        const QStringList oldInstances = [&] {
            QStringList l;
            for (const auto &img : images)
                l << img->InstanceUID();
            return l;
        }();
        const QString study = dicom::NewUid();
        const QList<workspace::SentImage> sent = workspace::RewriteForSend(images, typedFields(), study);
        EXPECT_EQ(runs(images), QString::fromLatin1(c.runs));
        QSet<QString> instances;
        for (int i = 0; i < images.size(); ++i) {
            const dicom::Image &img = *images[i];
            EXPECT_EQ(img.StudyUID(), study);
            EXPECT_EQ(sent[i].oldInstanceUid, oldInstances[i]);
            EXPECT_EQ(sent[i].newInstanceUid, img.InstanceUID());
            EXPECT_EQ(sent[i].newSeriesUid, img.SeriesUID());
            EXPECT_NE(sent[i].oldSeriesUid, img.SeriesUID());
            instances << img.InstanceUID();
            EXPECT_EQ(img.PatientID(), "QS-1");
            EXPECT_EQ(img.Name(), "ŁUKASZEWICZ^ŻANETA");
            EXPECT_EQ(img.Sex(), "F");
            EXPECT_EQ(img.DateOfBirth(), QDate(1977, 5, 3));
            EXPECT_EQ(img.attribute(0x0032, 0x4000), "Split from the chest study");
            EXPECT_EQ(img.attribute(0x0008, 0x0050), "ACC-S-1");
        }
        EXPECT_EQ(instances.size(), images.size());
        EXPECT_TRUE(instances.intersects(QSet<QString>(oldInstances.begin(), oldInstances.end())) == false);
    }
}

TEST_F(SendStudyTest, TheNameIsFamilyCaretGivenUnlessTheImageCarriesMoreOfTheSameName)
{
    const struct
    {
        const char *image, *family, *given, *sent;
    } cases[] = {
        {"MEIER^ANNA", "MEIER", "ANNA", "MEIER^ANNA"},
        {"MEIER^ANNA", "MEIER", "", "MEIER^"},
        {"ŁUKASZEWICZ^ŻANETA^MARIA", "ŁUKASZEWICZ", "ŻANETA", "ŁUKASZEWICZ^ŻANETA^MARIA"},
        {"MEIER^ANNA^^DR", "MEIER", "ANNA", "MEIER^ANNA^^DR"},
        // Once a field was changed, the operator's two fields are the name.
        {"ŁUKASZEWICZ^ŻANETA^MARIA", "ŁUKASZEWICZ", "ZANETA", "ŁUKASZEWICZ^ZANETA"},
        {"ŁUKASZEWICZ^ŻANETA^MARIA", "NOWAK", "ŻANETA", "NOWAK^ŻANETA"},
        // Empty trailing components carry nothing worth keeping.
        {"MEIER^ANNA^^", "MEIER", "ANNA", "MEIER^ANNA"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            workspace::SentName(QString::fromUtf8(c.image), QString::fromUtf8(c.family), QString::fromUtf8(c.given)),
            QString::fromUtf8(c.sent))
            << c.image << " / " << c.family << " / " << c.given;
}

TEST_F(SendStudyTest, IncompleteFieldsOrNoImagesAreRefusedBeforeAnyUidChanges)
{
    const struct
    {
        const char *what;
        std::function<void(StudyDocument *)> spoil;
        const char *box;
    } cases[] = {
        {"sex", [](StudyDocument *d) { d->setText(Field::txtSex, {}); }, "Fill the fields."},
        {"family name", [](StudyDocument *d) { d->setText(Field::txtPatSurename, {}); }, "Fill the fields."},
        {"patient ID", [](StudyDocument *d) { d->setText(Field::txtPatID, {}); }, "Fill the fields."},
        {"birth date", [](StudyDocument *d) { d->setDtpBirth({}); }, "Fill the fields."},
        {"images", [](StudyDocument *d) { d->takeImage(1); }, "Nothing to send."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        app.messages.boxes.clear();
        app.status.calls.clear();
        StudyDocument *doc = filled(inOrder(QStringLiteral("A")));
        const dicom::ImagePtr img = doc->image(1);
        const QString study = img->StudyUID(), instance = img->InstanceUID();
        c.spoil(doc);
        const workspace::SendResult r = send(doc);
        EXPECT_FALSE(r.sent);
        EXPECT_EQ(boxTexts(), QStringList{c.box});
        EXPECT_EQ(app.messages.boxes.value(0).icon, MessageService::Icon::Critical);
        EXPECT_EQ(img->StudyUID(), study);
        EXPECT_EQ(img->InstanceUID(), instance);
        ASSERT_FALSE(app.status.calls.isEmpty());
        EXPECT_FALSE(app.status.calls.last().working);
    }
    EXPECT_FALSE(app.exists("Log/Sent.txt"));
    EXPECT_FALSE(app.exists("Log/Error.txt"));
}

// A A B A B: four runs; the archive holds a study with four series and the typed data in every
// image; the send record lists each image's way; a second send gives a second study.
TEST_F(SendStudyTest, ASendStoresEveryImageWithNewUidsAndRecordsWhereEachWent)
{
    StudyDocument *doc = filled(inOrder(QStringLiteral("AABAB")));
    QSignalSpy announced(&ws, &workspace::Workspace::studySent);
    QStringList oldInstances;
    for (const auto &img : doc->images())
        oldInstances << img->InstanceUID();
    const QString oldStudy = doc->image(1)->StudyUID();

    const workspace::SendResult first = send(doc);
    ASSERT_TRUE(first.sent) << first.errorText.toStdString();
    EXPECT_EQ(first.node.describe(), "ORTHANC at 127.0.0.1:4242");
    EXPECT_EQ(first.studyUid, ws.LastSentStudyUID);
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0][0].value<workspace::SendResult>().stored.size(), 5);
    ASSERT_EQ(first.stored.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(first.stored[i].newInstanceUid, doc->image(i + 1)->InstanceUID());
        EXPECT_EQ(first.stored[i].sopClassUid, doc->image(i + 1)->SOPClassUID());
    }
    EXPECT_TRUE(app.messages.boxes.isEmpty());
    EXPECT_EQ(doc->caption(), "Quillon: ŁUKASZEWICZ ŻANETA");
    EXPECT_EQ(doc->image(1)->labels().value(0).text, "ŁUKASZEWICZ ŻANETA");
    EXPECT_FALSE(app.status.calls.last().working);
    QStringList texts;
    for (const auto &c : app.status.calls)
        texts << c.text;
    EXPECT_TRUE(texts.contains("S6"));
    EXPECT_TRUE(texts.contains("S1 (1 / 5) ..."));
    EXPECT_TRUE(texts.contains("S2"));
    EXPECT_TRUE(texts.contains("S3 (1 / 5) ..."));

    const QList<QJsonObject> stored = archiveInstances(first.studyUid);
    ASSERT_EQ(stored.size(), 5);
    const QStringList series = values(stored, "SeriesInstanceUID");
    EXPECT_EQ(QSet<QString>(series.begin(), series.end()).size(), 4);
    for (const char *tag :
         {"PatientName", "PatientID", "PatientSex", "PatientBirthDate", "StudyComments", "AccessionNumber"})
        EXPECT_EQ(values(stored, tag).removeDuplicates(), 4) << tag; // one value in all five
    EXPECT_EQ(stored[0].value("PatientName").toString(), "ŁUKASZEWICZ^ŻANETA");
    EXPECT_EQ(stored[0].value("PatientBirthDate").toString(), "19770503");
    EXPECT_EQ(stored[0].value("StudyComments").toString(), "Split from the chest study");

    const QStringList lines = sentRecord(app, "sent");
    ASSERT_EQ(lines.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(lines[i].contains(QStringLiteral("ORTHANC@127.0.0.1:4242\timage %1/5\t").arg(i + 1)));
        EXPECT_TRUE(lines[i].contains("study " + oldStudy + " > " + first.studyUid));
        EXPECT_TRUE(lines[i].contains("instance " + oldInstances[i] + " > " + first.stored[i].newInstanceUid));
    }

    const workspace::SendResult second = send(doc);
    ASSERT_TRUE(second.sent);
    EXPECT_NE(second.studyUid, first.studyUid);
    EXPECT_NE(second.stored[0].newInstanceUid, first.stored[0].newInstanceUid);
    EXPECT_EQ(archiveInstances(second.studyUid).size(), 5);
    EXPECT_EQ(sentRecord(app, "sent").size(), 10);
}

TEST_F(SendStudyTest, ARefusedVerificationSendsNothingAndNamesTheNode)
{
    StudyDocument *doc = filled(inOrder(QStringLiteral("AB")));
    const workspace::SendResult r = send(doc, NodeRecord{QStringLiteral("Elsewhere"), QStringLiteral("NOBODY"),
                                                         QStringLiteral("127.0.0.1"), QStringLiteral("4242")});
    EXPECT_FALSE(r.sent);
    EXPECT_TRUE(r.stored.isEmpty());
    ASSERT_EQ(app.messages.boxes.size(), 1);
    EXPECT_TRUE(app.messages.boxes[0].text.startsWith("An error occurred.\r\nNOBODY at 127.0.0.1:4242 did not answer"))
        << app.messages.boxes[0].text.toStdString();
    EXPECT_EQ(app.messages.boxes[0].icon, MessageService::Icon::Critical);
    EXPECT_TRUE(QString::fromUtf8(app.readFile("Log/Error.txt")).contains("NOBODY at 127.0.0.1:4242"));
    EXPECT_TRUE(archiveStudyId(r.studyUid).isEmpty());
    EXPECT_TRUE(sentRecord(app, "sent").isEmpty());
}

// The archive takes no image of a class it does not know: the third is refused, the two
// before it stay stored, and every report names the third image.
TEST_F(SendStudyTest, AStoreRefusedByTheArchiveNamesTheImage)
{
    StudyDocument *doc = filled(inOrder(QStringLiteral("AABA")));
    doc->image(3)->Add(0x0008, 0x0016, QStringLiteral("1.2.826.0.1.3680043.9.9999.1"));
    const workspace::SendResult r = send(doc);
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.stored.size(), 2);
    EXPECT_EQ(archiveInstances(r.studyUid).size(), 2);
    ASSERT_EQ(app.messages.boxes.size(), 1);
    EXPECT_TRUE(app.messages.boxes[0].text.contains("Image 3 of 4 could not be stored on ORTHANC at 127.0.0.1:4242"))
        << app.messages.boxes[0].text.toStdString();
    EXPECT_TRUE(QString::fromUtf8(app.readFile("Log/Error.txt")).contains("image 3 of 4 of study " + r.studyUid));
    EXPECT_EQ(sentRecord(app, "sent").size(), 2);
    const QStringList failed = sentRecord(app, "failed");
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].contains("\timage 3/4\t"));
    EXPECT_FALSE(app.status.calls.last().working);
}

// While a study is sent its window keeps its images and fields, and no second send begins.
TEST_F(SendStudyTest, AStudyBeingSentKeepsItsImagesAndFieldsUntilTheSendEnds)
{
    StudyDocument *sending = filled(inOrder(QStringLiteral("AAB")));
    StudyDocument *other = filled(inOrder(QStringLiteral("B")));
    ASSERT_TRUE(ws.beginSend(sending));
    EXPECT_FALSE(ws.beginSend(other));
    EXPECT_TRUE(ws.isSending());

    setMarks(sending, QStringLiteral("RR."));
    ws.CutImages(sending); // cut from it
    EXPECT_EQ(marks(sending), "RR.");
    ws.RemoveMarkedImages(sending, workspace::RedColour);
    setMarks(other, QStringLiteral("B"));
    ws.CutSourceForm = other; // paste into it
    ws.ActiveStudyForm = sending;
    ws.ActiveViewer = sending;
    ws.PasteImages();
    ws.ActiveStudyForm = other; // drop onto it
    ws.DropOnViewer(sending);
    EXPECT_EQ(sending->imageCount(), 3);
    EXPECT_EQ(other->imageCount(), 1);
    sending->setText(Field::txtPatID, QStringLiteral("changed"));
    sending->setDtpBirth(QDate(2000, 1, 1));
    EXPECT_EQ(sending->text(Field::txtPatID), "QS-1");
    EXPECT_EQ(sending->dtpBirth(), QDate(1977, 5, 3));
    EXPECT_EQ(ws.ConfirmStudyClose(sending), 1);
    EXPECT_TRUE(app.messages.boxes.isEmpty());

    ws.endSend();
    EXPECT_FALSE(ws.isSending());
    EXPECT_FALSE(sending->isLocked());
    ws.RemoveMarkedImages(sending, workspace::RedColour);
    EXPECT_EQ(sending->imageCount(), 1);
    sending->setText(Field::txtPatID, QStringLiteral("changed"));
    EXPECT_EQ(sending->text(Field::txtPatID), "changed");
}
