/*
 * Tests how the workspace fills a study window's patient and study fields from a DICOM image and
 * the study database, how the caption follows the name fields, and how study windows are counted,
 * numbered, found and closed. Every test works on the fixture's `ws` and `app`, which record
 * message boxes, the study database state and written files. The fill tests share one order: get a
 * registered image, append it to a document, then call `FillStudyFields`. Results are read back
 * through the document's fields, caption and the workspace's current patient key and HL7 id.
 */
#include "workspacetest.h"

#include <QSignalSpy>

using namespace quillon;
using namespace quillon::workspace;
using Field = StudyDocument::Field;

namespace {

// Fixture that gives a fresh registered image per call, so loops can make a new, unfilled case
// each time.
class StudyFields : public quillon::test::ArchiveWorkspaceTest
{
protected:
    // One image of patient QL-1001 in a study of its own that the database knows.
    dicom::ImagePtr knownImage(const QString &hl7Id = QStringLiteral("HL7-77"))
    {
        studyUids.clear();
        return registered(quillon::test::sampleImages(1), hl7Id).first();
    }
    // Looks the key up by the image's study UID and formats it as decimal text, the form
    // `ws.CurrentPatientKey` is compared in.
    QString patientKeyOf(const dicom::ImagePtr &img) { return QString::number(patientKeys.value(img->StudyUID())); }
};

} // namespace

// Full fill into an original window: ten fields each emit one `fieldChanged`, no box is shown, and
// the database is closed again by the end of the call.
TEST_F(StudyFields, FillsEveryFieldFromTheImageAndTheDatabase)
{
    const dicom::ImagePtr img = knownImage();
    StudyDocument *doc = ws.openOriginal();
    doc->appendImage(img);
    // The spy is attached after `appendImage`, so the count of 10 covers only the signals raised
    // by the fill.
    QSignalSpy fields(doc, &StudyDocument::fieldChanged);
    ws.FillStudyFields(doc, img);

    // The field named `txtStudyDateTag` receives the study UID, not a date.
    EXPECT_EQ(doc->text(Field::txtStudyDateTag), img->StudyUID());
    EXPECT_EQ(doc->text(Field::txtComment), QStringLiteral("Chest, follow-up"));
    EXPECT_EQ(doc->text(Field::txtStudyDate), QStringLiteral("20240115"));
    EXPECT_EQ(doc->text(Field::txtPatID), QStringLiteral("QL-1001"));
    EXPECT_EQ(doc->text(Field::txtPatSurename), QStringLiteral("MEIER"));
    EXPECT_EQ(doc->text(Field::txtPatName), QStringLiteral("ANNA"));
    EXPECT_EQ(doc->text(Field::txtSex), QStringLiteral("F"));
    EXPECT_EQ(doc->dtpBirth(), QDate(1980, 2, 14));
    EXPECT_EQ(doc->text(Field::txtAccNum), QStringLiteral("ACC-1001-1"));
    EXPECT_EQ(doc->text(Field::txthl7ID), QStringLiteral("HL7-77"));
    EXPECT_EQ(doc->caption(), QStringLiteral("Quillon: Original - MEIER ANNA"));
    EXPECT_EQ(ws.CurrentPatientKey, patientKeyOf(img));
    EXPECT_EQ(ws.CurrentHL7ID, QStringLiteral("HL7-77"));
    EXPECT_EQ(fields.count(), 10);
    EXPECT_TRUE(app.messages.boxes.isEmpty());
    EXPECT_FALSE(app.ctx.studyDb().isOpen());
}

// A window counts as filled if any of the five text fields is non-empty; the fill then changes
// nothing else, not even the comment, HL7 id or birth date.
TEST_F(StudyFields, AFilledWindowIsNeverOverwritten)
{
    // Any one of these fields holding text keeps the whole window as it is.
    for (Field f : {Field::txtPatID, Field::txtStudyDate, Field::txtSex, Field::txtPatName, Field::txtPatSurename}) {
        SCOPED_TRACE(int(f));
        const dicom::ImagePtr img = knownImage();
        // A new stack document on each pass, so only field `f` holds text.
        StudyDocument doc(StudyDocument::Kind::Study, 1);
        doc.appendImage(img);
        doc.setText(f, QStringLiteral("X"));
        ws.FillStudyFields(&doc, img);
        EXPECT_EQ(doc.text(Field::txtComment), QString());
        EXPECT_EQ(doc.text(Field::txthl7ID), QString());
        EXPECT_FALSE(doc.dtpBirth().isValid());
    }
    // Zero opens shows the filled check runs before the database is touched.
    EXPECT_EQ(app.ctx.studyDb().opensSoFar(), 0);

    // A birth date alone does not count as filled.
    const dicom::ImagePtr img = knownImage();
    StudyDocument doc(StudyDocument::Kind::Study, 1);
    doc.appendImage(img);
    doc.setDtpBirth(QDate(2000, 1, 1));
    ws.FillStudyFields(&doc, img);
    EXPECT_EQ(doc.text(Field::txtPatID), QStringLiteral("QL-1001"));
    EXPECT_EQ(doc.dtpBirth(), QDate(1980, 2, 14));

    // Nor does an empty viewer get filled.
    StudyDocument empty(StudyDocument::Kind::Study, 2);
    // A document with no appended image stays untouched even though an image is passed in.
    ws.FillStudyFields(&empty, img);
    EXPECT_EQ(empty.text(Field::txtPatID), QString());
}

// The surname is the text before the first caret and the given name the text between the first and
// second caret; later parts are dropped. With no caret the whole name becomes the given name. The
// caption is "Quillon: " + surname + " " + given, so "KRAUSE" gives two spaces before "KRAUSE".
TEST_F(StudyFields, NameSplitsAtTheCaret)
{
    struct Case
    {
        QString name, surname, given, caption;
    } cases[] = {
        {"MEIER^ANNA", "MEIER", "ANNA", "Quillon: MEIER ANNA"},
        {"KRAUSE", "", "KRAUSE", "Quillon:  KRAUSE"}, // no caret: the whole name is the given name
        {"^", "", "", "Quillon:  "},
        {"DE LA ROSA^MARIA^JOSE^DR", "DE LA ROSA", "MARIA", "Quillon: DE LA ROSA MARIA"},
        {"MÜLLER^JÜRGEN", "MÜLLER", "JÜRGEN", "Quillon: MÜLLER JÜRGEN"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const dicom::ImagePtr img = knownImage();
        img->setName(c.name);
        StudyDocument *doc = ws.NewStudyDocument();
        doc->appendImage(img);
        ws.FillStudyFields(doc, img);
        EXPECT_EQ(doc->text(Field::txtPatSurename), c.surname);
        EXPECT_EQ(doc->text(Field::txtPatName), c.given);
        EXPECT_EQ(doc->caption(), c.caption);
    }
}

TEST_F(StudyFields, BirthDateThatIsNotADateLeavesThePickerEmpty)
{
    // Invalid birth dates for tag 0010,0030 are tried: a thirteenth month, a year only, letters,
    // and empty. None may block the other fields from filling.
    for (const char *value : {"19801301", "1980", "abcdefgh", ""}) {
        SCOPED_TRACE(value);
        const dicom::ImagePtr img = knownImage();
        img->Add(0x0010, 0x0030, QString::fromLatin1(value));
        StudyDocument doc(StudyDocument::Kind::Study, 1);
        doc.appendImage(img);
        // The preset date shows that an unparsable value clears the picker rather than leaving the
        // old date.
        doc.setDtpBirth(QDate(1999, 9, 9)); // a stale date is cleared, not kept
        ws.FillStudyFields(&doc, img);
        EXPECT_EQ(doc.text(Field::txtPatID), QStringLiteral("QL-1001"));
        EXPECT_FALSE(doc.dtpBirth().isValid());
    }
}

// Captions before any fill: the original window shows "Quillon: Original Study" and a new study
// shows just "Quillon".
TEST_F(StudyFields, CaptionFollowsTheNameFields)
{
    StudyDocument *orig = ws.openOriginal();
    StudyDocument *study = ws.NewStudyDocument();
    EXPECT_EQ(orig->caption(), QStringLiteral("Quillon: Original Study"));
    EXPECT_EQ(study->caption(), QStringLiteral("Quillon"));

    ws.UpdateStudyCaption(study);
    // With both name fields empty the format still adds its separators, giving "Quillon:" followed
    // by two spaces.
    EXPECT_EQ(study->caption(), QStringLiteral("Quillon:  "));

    // Editing a name field is enough: the caption follows.
    for (StudyDocument *doc : {orig, study}) {
        doc->setText(Field::txtPatSurename, QStringLiteral("Meier"));
        doc->setText(Field::txtPatName, QStringLiteral("Anna"));
    }
    EXPECT_EQ(orig->caption(), QStringLiteral("Quillon: Original - Meier Anna"));
    EXPECT_EQ(study->caption(), QStringLiteral("Quillon: Meier Anna"));
    study->setText(Field::txtPatSurename, QString());
    EXPECT_EQ(study->caption(), QStringLiteral("Quillon:  Anna"));
    // Other fields leave it alone.
    study->setCaption(QStringLiteral("as set"));
    study->setText(Field::txtPatID, QStringLiteral("X"));
    EXPECT_EQ(study->caption(), QStringLiteral("as set"));
}

// An empty HL7 id in the database replaces stale values in both the field and `ws.CurrentHL7ID`.
TEST_F(StudyFields, PatientWithoutHL7IdLeavesTheFieldEmpty)
{
    const dicom::ImagePtr img = knownImage(QString());
    StudyDocument *doc = ws.NewStudyDocument();
    doc->appendImage(img);
    doc->setText(Field::txthl7ID, QStringLiteral("stale"));
    ws.CurrentHL7ID = QStringLiteral("stale");
    ws.FillStudyFields(doc, img);
    EXPECT_EQ(doc->text(Field::txthl7ID), QString());
    EXPECT_EQ(ws.CurrentHL7ID, QString());
    EXPECT_TRUE(app.messages.boxes.isEmpty());
}

// A fresh study UID is unknown to the database. The fields taken from the image stay filled, the
// HL7 id stays empty, and one critical box plus an error-log line containing " - -1 - " report the
// failure. The database still ends closed.
TEST_F(StudyFields, UnknownStudyIsReportedAndKeepsWhatWasFilled)
{
    const dicom::ImagePtr img = quillon::test::sampleImages(1).first();
    img->setStudyUID(dicom::NewUid());
    StudyDocument *doc = ws.NewStudyDocument();
    doc->appendImage(img);
    ws.FillStudyFields(doc, img);
    EXPECT_EQ(doc->text(Field::txtPatID), QStringLiteral("QL-1001"));
    EXPECT_EQ(doc->text(Field::txtAccNum), QStringLiteral("ACC-1001-1"));
    EXPECT_EQ(doc->text(Field::txthl7ID), QString());
    ASSERT_EQ(app.messages.boxes.size(), 1);
    EXPECT_EQ(app.messages.boxes[0].text, app.ctx.texts.genericFailure());
    EXPECT_EQ(app.messages.boxes[0].title, QStringLiteral("Quillon"));
    EXPECT_EQ(app.messages.boxes[0].icon, MessageService::Icon::Critical);
    EXPECT_TRUE(app.readFile(QStringLiteral("Log/Error.txt")).contains(" - -1 - "));
    EXPECT_FALSE(app.ctx.studyDb().isOpen());
}

// --- bookkeeping ---

TEST_F(StudyFields, ClosingAnUnsentStudyWithImagesAsks)
{
    StudyDocument *doc = study(2);
    ws.setEditMenus({true, true, true, true, true, true});
    const qint16 count = app.ctx.StudyWindowCount;

    app.messages.answerNext(MessageService::Answer::No);
    // Answering No returns 1, and the window count is unchanged. Answering Yes below returns 0 and
    // lowers the count by one.
    EXPECT_EQ(ws.ConfirmStudyClose(doc), 1);
    EXPECT_EQ(app.ctx.StudyWindowCount, count);
    ASSERT_EQ(app.messages.boxes.size(), 1);
    EXPECT_EQ(app.messages.boxes[0].text, QStringLiteral("Close without sending?"));
    EXPECT_EQ(app.messages.boxes[0].icon, MessageService::Icon::Question);
    EXPECT_EQ(app.messages.boxes[0].buttons, MessageService::Buttons::YesNo);
    // The pop-up entries are disabled whatever the answer; their twins are left alone.
    EXPECT_EQ(ws.editMenus(), (EditMenuState{false, false, false, true, true, true}));

    app.messages.answerNext(MessageService::Answer::Yes);
    EXPECT_EQ(ws.ConfirmStudyClose(doc), 0);
    EXPECT_EQ(app.ctx.StudyWindowCount, count - 1);
}

// A study tagged "Send" and a study with no images both return 0 without a box, and each still
// lowers the count, so two closes reach 0.
TEST_F(StudyFields, SentOrEmptyStudiesCloseWithoutAsking)
{
    StudyDocument *sent = study(2);
    sent->setTag(QStringLiteral("Send"));
    StudyDocument *empty = study(0);
    EXPECT_EQ(ws.ConfirmStudyClose(sent), 0);
    EXPECT_EQ(ws.ConfirmStudyClose(empty), 0);
    EXPECT_TRUE(app.messages.boxes.isEmpty());
    EXPECT_EQ(app.ctx.StudyWindowCount, 0);

    // A paste into the sent study brings the question back.
    StudyDocument *other = study(1, 5);
    // Pressing an image in `other` and dropping it on `sent` changes the sent study again, so
    // closing it asks once more.
    press(other, 1);
    ws.DropOnViewer(sent);
    app.messages.boxes.clear();
    app.messages.answerNext(MessageService::Answer::No);
    EXPECT_EQ(ws.ConfirmStudyClose(sent), 1);
    EXPECT_EQ(app.messages.boxes.size(), 1);
}

// Only visible new-study windows with no images count. The optional argument excludes the window
// that asks, and a closed window no longer counts.
TEST_F(StudyFields, EmptyStudyWindowIsFoundOnlyAmongVisibleNewStudies)
{
    EXPECT_FALSE(ws.HasEmptyStudyWindow());
    ws.openOriginal(); // an empty original does not count
    EXPECT_FALSE(ws.HasEmptyStudyWindow());

    StudyDocument *full = study(1);
    EXPECT_FALSE(ws.HasEmptyStudyWindow());
    StudyDocument *empty = study(0);
    EXPECT_TRUE(ws.HasEmptyStudyWindow());
    EXPECT_TRUE(ws.HasEmptyStudyWindow(full));
    EXPECT_FALSE(ws.HasEmptyStudyWindow(empty)); // the window asking does not count itself
    empty->setVisible(false);
    EXPECT_FALSE(ws.HasEmptyStudyWindow());
    empty->setVisible(true);
    ws.closeDocument(empty);
    EXPECT_FALSE(ws.HasEmptyStudyWindow());
}

// The original window is numbered -1 and opened only once. `StudyWindowCount` includes it, so it
// reads 3 with two studies. `ConfirmStudyClose` lowers the count and `closeDocument` removes the
// window: 3 − 2 + 1 = 2. Numbers keep rising, so the next study after 1 and 2 is 3 even though
// both are closed.
TEST_F(StudyFields, NewStudiesAreNumberedInOpeningOrderAndNeverReuseANumber)
{
    StudyDocument *orig = ws.openOriginal();
    EXPECT_EQ(orig->txtNum(), QStringLiteral("-1"));
    EXPECT_EQ(orig->formName(), QStringLiteral("frmOriginal"));
    EXPECT_EQ(ws.openOriginal(), orig);
    StudyDocument *first = ws.NewStudyDocument();
    StudyDocument *second = ws.NewStudyDocument();
    EXPECT_EQ(first->formName(), QStringLiteral("frmStudy"));
    EXPECT_EQ(app.ctx.StudyWindowCount, 3);
    ws.ConfirmStudyClose(first);
    ws.closeDocument(first);
    ws.ConfirmStudyClose(second);
    ws.closeDocument(second);
    StudyDocument *third = ws.NewStudyDocument();
    EXPECT_EQ(third->txtNum(), QStringLiteral("3"));
    EXPECT_EQ(app.ctx.StudyWindowCount, 2);
    EXPECT_EQ(ws.documents(), (QList<StudyDocument *>{orig, third}));
    EXPECT_EQ(ws.documentByNumber(3), third);
}
