#pragma once

#include "app/error.h"
#include "dicom/dicomimage.h"
#include "testservices.h"
#include "workspace/patientrecords.h"
#include "workspace/workspace.h"

#include <QDirIterator>
#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>

#include <optional>

namespace quillon::test {

// The sample studies' files in a fixed order (16 images of four patients).
inline QStringList sampleFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral(QUILLON_SAMPLES_DIR), {QStringLiteral("*.dcm")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// `n` distinct image objects read from the sample files (cycling when n exceeds them).
inline QList<dicom::ImagePtr> sampleImages(int n, int offset = 0)
{
    static const QStringList files = sampleFiles();
    QList<dicom::ImagePtr> images;
    for (int i = 0; i < n; ++i)
        images << dicom::Image::fromFile(files.at((offset + i) % files.size()));
    return images;
}

// The study database as the fill sees it, answered from tables: the stand-in while the
// tests of this folder run without a database server.
class TablePatientRecords final : public workspace::PatientRecords
{
public:
    QString patientKeyOfStudy(const QString &studyUid) override
    {
        ++lookups;
        if (!patientOfStudy.contains(studyUid))
            throw Error(3021, QStringLiteral("No current record."));
        return patientOfStudy.value(studyUid);
    }
    QString hl7IdOfPatient(const QString &patientKey) override
    {
        if (!hl7IdOf.contains(patientKey))
            throw Error(3021, QStringLiteral("No current record."));
        return hl7IdOf.value(patientKey).value_or(QString());
    }

    QHash<QString, QString> patientOfStudy;
    QHash<QString, std::optional<QString>> hl7IdOf;
    int lookups = 0;
};

// Marks of a document's images, one character each: R red, B blue (both framed),
// . unmarked, b unmarked but still blue-coloured.
inline QString marks(const workspace::StudyDocument *doc)
{
    QString s;
    for (const dicom::ImagePtr &img : doc->images()) {
        const bool blue = img->BorderColour() == workspace::BlueColour;
        if (img->BorderWidth() == workspace::MarkWidth)
            s += blue ? QLatin1Char('B') : QLatin1Char('R');
        else
            s += blue ? QLatin1Char('b') : QLatin1Char('.');
    }
    return s;
}

inline void setMarks(workspace::StudyDocument *doc, const QString &pattern)
{
    for (int i = 1; i <= pattern.size() && i <= doc->imageCount(); ++i) {
        const QChar c = pattern.at(i - 1);
        const quint32 colour = (c == QLatin1Char('B') || c == QLatin1Char('b')) ? workspace::BlueColour
                                                                                : workspace::RedColour;
        const int width = (c == QLatin1Char('R') || c == QLatin1Char('B')) ? workspace::MarkWidth : 0;
        doc->setBorder(i, colour, width);
    }
}

// A workspace over a throw-away program folder, with message texts that tell boxes apart.
class WorkspaceTest : public ::testing::Test
{
protected:
    WorkspaceTest()
    {
        auto &m = app.ctx.texts.Messages;
        m[1] = QStringLiteral("An error occurred.");
        m[2] = QStringLiteral("Details are in the error log.");
        m[5] = QStringLiteral("Remove the selected images?");
        m[9] = QStringLiteral("Close without sending?");
    }

    workspace::StudyDocument *study(int images, int offset = 0)
    {
        workspace::StudyDocument *doc = ws.NewStudyDocument();
        doc->appendImages(sampleImages(images, offset));
        return doc;
    }

    workspace::StudyDocument *original(int images, int offset = 0)
    {
        workspace::StudyDocument *doc = ws.openOriginal();
        doc->appendImages(sampleImages(images, offset));
        return doc;
    }

    // A press as the window's viewer handler makes it; returns what the window must do.
    workspace::MouseDownOutcome press(workspace::StudyDocument *doc, int position, int button = workspace::LeftButton,
                                      int shift = workspace::NoShift)
    {
        return ws.HandleViewerMouseDown(doc, position, QPoint(10 * position, 5), button, shift);
    }

    TestApp app;
    TablePatientRecords records;
    workspace::Workspace ws{app.ctx, &records};
};

} // namespace quillon::test
