#pragma once

#include "db/studydb.h"

#include <QList>
#include <QString>

#include <functional>

namespace quillon {
class Logs;
}

namespace quillon::hl7 {

// The import of a correction file into tblHL7Patch. The file is consumed: it is moved to its
// work copy ("<file>_Old"), the work copy is imported, and deleted once every record in it is
// stored or was already there. Record keys already in the table are neither imported again
// nor updated, so a read that failed or was killed is completed by the next one.
//
// Nothing that was in a file is lost:
// - a work copy left by an earlier read is imported before a new file takes its place, and a
//   new file waits where it is while that fails;
// - a file with a record that does not read whole is refused before anything is stored, with
//   a description naming the record and its line; its work copy stays for the operator to fix;
// - a value longer than its column refuses the file the same way instead of being cut short
//   by the server.
// Each record's key check and insert are one statement, so one transaction.
//
// Statements go through the study connection, which the caller closes; errors are thrown as
// Error and leave the work copy in place.
class CorrectionReader
{
public:
    struct Outcome
    {
        int stored = 0;
        int alreadyPresent = 0;
    };

    CorrectionReader(StudyDatabase &db, Logs &logs);

    static QString WorkCopyPath(const QString &file) { return file + QStringLiteral("_Old"); }

    // Runs when a work copy's content has been read, before its records are stored.
    void setReadingStarted(std::function<void()> callback) { m_readingStarted = std::move(callback); }

    // Consumes and imports `file` (an empty path or a missing file imports only a work copy
    // that is still there).
    Outcome Import(const QString &file);

    // "SELECT * FROM tblHL7Patch WHERE State <> -1".
    QList<HL7PatchRow> PendingCorrections();

private:
    void importWorkCopy(const QString &workCopy, Outcome &outcome);
    void debug(const QString &line) const;

    StudyDatabase &m_db;
    Logs &m_logs;
    std::function<void()> m_readingStarted;
};

} // namespace quillon::hl7
