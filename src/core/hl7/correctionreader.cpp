#include "correctionreader.h"

#include "app/error.h"
#include "hl7/correctionfile.h"
#include "log/logs.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace quillon::hl7 {

namespace {

Error fileError(const QString &doing, const QFileDevice &file)
{
    return Error(-1, QStringLiteral("%1: %2").arg(doing, file.errorString()));
}

// The file becomes the work copy in one step (a copy written beside it, then renamed), and
// only then goes away: killed at any moment, either the file or a complete work copy is there.
void MoveToWorkCopy(const QString &file, const QString &workCopy)
{
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        throw fileError(QStringLiteral("Reading the correction file %1").arg(file), source);
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        throw fileError(QStringLiteral("Reading the correction file %1").arg(file), source);
    source.close();

    QSaveFile copy(workCopy);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit())
        throw fileError(QStringLiteral("Writing the work copy %1").arg(workCopy), copy);
    if (!source.remove())
        throw fileError(QStringLiteral("Removing the correction file %1 after copying it").arg(file), source);
}

} // namespace

CorrectionReader::CorrectionReader(StudyDatabase &db, Logs &logs) : m_db(db), m_logs(logs) {}

void CorrectionReader::debug(const QString &line) const
{
    if (m_logs.DebugEnabled())
        m_logs.LogDebug(line);
}

CorrectionReader::Outcome CorrectionReader::Import(const QString &file)
{
    Outcome outcome;
    if (file.isEmpty())
        return outcome;
    const QString workCopy = WorkCopyPath(file);
    if (QFileInfo::exists(workCopy))
        importWorkCopy(workCopy, outcome);
    if (QFileInfo::exists(file)) {
        MoveToWorkCopy(file, workCopy);
        importWorkCopy(workCopy, outcome);
    }
    return outcome;
}

void CorrectionReader::importWorkCopy(const QString &workCopy, Outcome &outcome)
{
    QFile input(workCopy);
    if (!input.open(QIODevice::ReadOnly))
        throw fileError(QStringLiteral("Reading the work copy %1").arg(workCopy), input);
    const QString text = DecodeCorrectionBytes(input.readAll());
    if (input.error() != QFileDevice::NoError)
        throw fileError(QStringLiteral("Reading the work copy %1").arg(workCopy), input);
    input.close();
    debug(QStringLiteral("Save all in FILEDATA"));
    if (m_readingStarted)
        m_readingStarted();

    CorrectionFile parsed = ParseCorrections(text);
    const HL7PatchColumns columns = m_db.HL7PatchShape();
    for (int r = 0; r < parsed.records.size(); ++r) {
        const CorrectionRecord &record = parsed.records[r];
        for (int i = 0; i < int(record.values.size()); ++i) {
            const int limit = columns.lengths[i];
            if (limit > 0 && record.values[i].size() > limit) {
                parsed.faults.append({r + 1, record.line + i / 2,
                                      QStringLiteral("the %1 value is %2 characters long, the column takes %3")
                                          .arg(i % 2 == 0 ? QStringLiteral("old") : QStringLiteral("new"))
                                          .arg(record.values[i].size())
                                          .arg(limit)});
            }
        }
    }
    if (!parsed.faults.isEmpty()) {
        std::sort(parsed.faults.begin(), parsed.faults.end(),
                  [](const CorrectionFault &a, const CorrectionFault &b) { return a.line < b.line; });
        throw Error(-1,
                    QStringLiteral("The corrections in %1 were not imported; correct the file and read it again: %2")
                        .arg(workCopy, DescribeFaults(parsed.faults)));
    }

    const std::unique_ptr<StudyDatabase::HL7PatchInsert> insert = m_db.PrepareHL7PatchInsert(columns);
    for (const CorrectionRecord &record : std::as_const(parsed.records)) {
        if (m_logs.DebugEnabled()) {
            debug(QStringLiteral("Start/End:%1 / %2").arg(record.start + 1).arg(record.end + 1));
            debug(text.mid(record.start, record.end - record.start));
            debug(QStringLiteral("Split Datablock"));
            debug(QStringLiteral("split - 0: ") + record.values[0]);
            debug(QStringLiteral("SELECT ausgeführt"));
        }
        bool stored = false;
        try {
            stored = insert->AddIfNew(record.values);
        } catch (const Error &) {
            // Another reader may have stored the key between the check and the insert.
            bool present = false;
            try {
                present = m_db.HL7PatchExists(record.values[0]);
            } catch (const Error &) {
            }
            if (!present)
                throw;
        }
        if (!stored) {
            debug(QStringLiteral("rs.eof = false"));
            ++outcome.alreadyPresent;
            continue;
        }
        if (m_logs.DebugEnabled()) {
            debug(QStringLiteral("rs.EOF = True"));
            for (int k = 1; k < 6; ++k)
                debug(QStringLiteral("split - 0: ") + record.values[2 * k]);
        }
        ++outcome.stored;
    }

    if (!input.remove())
        throw fileError(QStringLiteral("Removing the work copy %1 after importing it").arg(workCopy), input);
}

QList<HL7PatchRow> CorrectionReader::PendingCorrections() { return m_db.PendingHL7Patches(); }

} // namespace quillon::hl7
