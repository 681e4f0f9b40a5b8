// samplegen OUTDIR              the sample studies of the test archive
// samplegen --bench N OUTDIR    one study of N 512 x 512 16-bit images
//
// Every image shows its patient, series and image number in large letters, so a person looking
// at a viewer sees at once where an image came from. UIDs are derived from names, so every run
// writes the same studies.

#include "dicom/dicomuid.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QUuid>

#include <cstdio>
#include <vector>

namespace {

const QUuid kNamespace(QStringLiteral("{6f1c2a3e-4b5d-4e7f-8a9b-0c1d2e3f4a5b}"));

QString uid(const QString &key)
{
    return quillon::dicom::UidFromUuid(QUuid::createUuidV5(kNamespace, key));
}

struct Series
{
    int number;
    QString description;
    QString time; // empty: no Series Time
    int images;
    bool contentTime;
};

struct Study
{
    QString key;
    QString date, time, accession, comments, description;
    std::vector<Series> series;
};

struct Patient
{
    QString id;
    QString name;      // family^given as a person writes it
    QByteArray charset; // how it is encoded in the files
    QString sex, birth;
    std::vector<Study> studies;
};

std::vector<Patient> samplePatients()
{
    return {
        {QStringLiteral("QL-1001"), QStringLiteral("MEIER^ANNA"), "", QStringLiteral("F"), QStringLiteral("19800214"),
         {{QStringLiteral("s1"), QStringLiteral("20240115"), QStringLiteral("081500"), QStringLiteral("ACC-1001-1"),
           QStringLiteral("Chest, follow-up"), QStringLiteral("CHEST"),
           {{1, QStringLiteral("PA"), QStringLiteral("081700"), 3, true},
            {2, QStringLiteral("LAT"), QStringLiteral("082000"), 2, true}}},
          {QStringLiteral("s2"), QStringLiteral("20240302"), QStringLiteral("140000"), QStringLiteral("ACC-1001-2"),
           QStringLiteral("Knee left"), QStringLiteral("KNEE"),
           {{1, QStringLiteral("AP"), QStringLiteral("140500"), 2, true}}}}},
        {QStringLiteral("QL-1002"), QStringLiteral("MÜLLER^JÜRGEN"), "ISO_IR 100", QStringLiteral("M"),
         QStringLiteral("19580312"),
         {{QStringLiteral("s1"), QStringLiteral("20231120"), QStringLiteral("093000"), QStringLiteral("ACC-1002-1"),
           QStringLiteral("Hand, Zustand nach Sturz"), QStringLiteral("HAND"),
           {{1, QStringLiteral("DP"), QStringLiteral("093200"), 2, true},
            {2, QStringLiteral("OBL"), QStringLiteral("093500"), 2, true}}}}},
        {QStringLiteral("QL-1003"), QStringLiteral("O'BRIEN^SEAN"), "", QStringLiteral("M"), QStringLiteral("19921130"),
         {{QStringLiteral("s1"), QStringLiteral("20240610"), QStringLiteral("111100"), QStringLiteral("ACC-1003-1"),
           QStringLiteral("Patient's own request"), QStringLiteral("SPINE"),
           {{1, QStringLiteral("LAT"), QStringLiteral("111500"), 3, true}}}}},
        {QStringLiteral("QL-1004"), QStringLiteral("KRAUSE"), "ISO_IR 192", QStringLiteral("O"), QStringLiteral("19451201"),
         {{QStringLiteral("s1"), QStringLiteral("20220808"), QStringLiteral("160000"), QStringLiteral("ACC-1004-1"),
           QStringLiteral("Übersicht"), QStringLiteral("PELVIS"),
           {{1, QStringLiteral("AP"), QString(), 2, false}}}}},
    };
}

// Draws the labelling text and turns it into 12-bit grey values: a dim gradient background
// (so a min-max window differs from the data set's window) with bright text.
std::vector<Uint16> drawPixels(int size, const QStringList &lines)
{
    QImage canvas(size, size, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(size / 9);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        const int lineHeight = size / 6;
        int y = size / 5;
        for (const QString &line : lines) {
            // Long names shrink to fit, so every line stays readable in full.
            QFont lineFont = font;
            while (QFontMetrics(lineFont).horizontalAdvance(line) > size - 24 && lineFont.pixelSize() > 8)
                lineFont.setPixelSize(lineFont.pixelSize() - 1);
            p.setFont(lineFont);
            p.drawText(QRect(0, y, size, lineHeight), Qt::AlignCenter, line);
            y += lineHeight;
        }
        p.setPen(QPen(Qt::white, 3));
        p.drawRect(4, 4, size - 9, size - 9);
    }
    const QImage grey = canvas.convertToFormat(QImage::Format_Grayscale8);
    std::vector<Uint16> pixels(std::size_t(size) * size);
    for (int y = 0; y < size; ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < size; ++x) {
            const int background = 200 + (x + y) * 400 / (2 * size);
            pixels[std::size_t(y) * size + x] = Uint16(qMax(background, line[x] * 16));
        }
    }
    return pixels;
}

QByteArray encode(const QString &text, const QByteArray &charset)
{
    return charset == "ISO_IR 100" ? text.toLatin1() : text.toUtf8();
}

bool writeImage(const QString &path, const Patient &patient, const Study &study, const Series &series, int image,
                int size)
{
    const QString studyKey = patient.id + QLatin1Char('/') + study.key;
    const QString seriesKey = studyKey + QLatin1Char('/') + QString::number(series.number);
    DcmFileFormat file;
    DcmDataset *ds = file.getDataset();
    auto put = [&](const DcmTagKey &key, const QString &value) {
        ds->putAndInsertString(key, encode(value, patient.charset).constData());
    };
    if (!patient.charset.isEmpty())
        ds->putAndInsertString(DCM_SpecificCharacterSet, patient.charset.constData());
    put(DCM_SOPClassUID, QStringLiteral(UID_SecondaryCaptureImageStorage));
    put(DCM_SOPInstanceUID, uid(seriesKey + QLatin1Char('/') + QString::number(image)));
    put(DCM_StudyInstanceUID, uid(studyKey));
    put(DCM_SeriesInstanceUID, uid(seriesKey));
    put(DCM_PatientName, patient.name);
    put(DCM_PatientID, patient.id);
    put(DCM_PatientSex, patient.sex);
    put(DCM_PatientBirthDate, patient.birth);
    put(DCM_StudyDate, study.date);
    put(DCM_StudyTime, study.time);
    put(DCM_AccessionNumber, study.accession);
    put(DcmTagKey(0x0032, 0x4000), study.comments); // Study Comments (retired, still in use)
    put(DCM_StudyDescription, study.description);
    put(DCM_StudyID, study.key.toUpper());
    put(DCM_ReferringPhysicianName, QString());
    put(DCM_Modality, QStringLiteral("OT"));
    put(DCM_ConversionType, QStringLiteral("WSD"));
    put(DCM_SeriesNumber, QString::number(series.number));
    put(DCM_SeriesDescription, series.description);
    if (!series.time.isEmpty()) {
        put(DCM_SeriesDate, study.date);
        put(DCM_SeriesTime, series.time);
    }
    if (series.contentTime) {
        put(DCM_ContentDate, study.date);
        put(DCM_ContentTime, series.time.left(4) + QStringLiteral("%1").arg(image, 2, 10, QLatin1Char('0')));
    }
    put(DCM_InstanceNumber, QString::number(image));
    put(DCM_PhotometricInterpretation, QStringLiteral("MONOCHROME2"));
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertUint16(DCM_Rows, Uint16(size));
    ds->putAndInsertUint16(DCM_Columns, Uint16(size));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    put(DCM_WindowCenter, QStringLiteral("2048"));
    put(DCM_WindowWidth, QStringLiteral("4096"));

    const QString family = patient.name.section(QLatin1Char('^'), 0, 0);
    const QString given = patient.name.section(QLatin1Char('^'), 1, 1);
    const std::vector<Uint16> pixels = drawPixels(
        size, {given.isEmpty() ? family : given + QLatin1Char(' ') + family,
               QStringLiteral("%1 S%2").arg(study.description).arg(series.number),
               QStringLiteral("Image %1").arg(image)});
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), unsigned(pixels.size()));

    const OFCondition cond = file.saveFile(path.toLocal8Bit().constData(), EXS_LittleEndianExplicit);
    if (cond.bad()) {
        std::fprintf(stderr, "samplegen: cannot write %s: %s\n", qPrintable(path), cond.text());
        return false;
    }
    return true;
}

int generate(const QString &out, const std::vector<Patient> &patients, int size)
{
    int count = 0;
    for (const Patient &patient : patients)
        for (const Study &study : patient.studies)
            for (const Series &series : study.series) {
                const QString dir = QStringLiteral("%1/%2/%3/%4").arg(out, patient.id, study.key).arg(series.number);
                if (!QDir().mkpath(dir)) {
                    std::fprintf(stderr, "samplegen: cannot create %s\n", qPrintable(dir));
                    return 1;
                }
                for (int i = 1; i <= series.images; ++i) {
                    if (!writeImage(QStringLiteral("%1/%2.dcm").arg(dir).arg(i, 4, 10, QLatin1Char('0')), patient,
                                    study, series, i, size))
                        return 1;
                    ++count;
                }
            }
    std::printf("samplegen: %d images in %s\n", count, qPrintable(out));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1)
        return generate(args[0], samplePatients(), 256);
    if (args.size() == 3 && args[0] == QLatin1String("--bench")) {
        bool ok = false;
        const int n = args[1].toInt(&ok);
        if (ok && n > 0) {
            Patient bench{QStringLiteral("QL-BENCH"), QStringLiteral("BENCH^STUDY"), "", QStringLiteral("O"),
                          QStringLiteral("19700101"),
                          {{QStringLiteral("bench"), QStringLiteral("20250101"), QStringLiteral("120000"),
                            QStringLiteral("ACC-BENCH"), QStringLiteral("Benchmark"), QStringLiteral("BENCH"),
                            {{1, QStringLiteral("BENCH"), QStringLiteral("120000"), n, true}}}}};
            return generate(args[2], {bench}, 512);
        }
    }
    std::fprintf(stderr, "usage: samplegen OUTDIR | samplegen --bench N OUTDIR\n");
    return 2;
}
