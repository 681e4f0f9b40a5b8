#pragma once

#include "db/studydb.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace quillon::hl7 {

// One correction record as found in the text: from its "HL7" to the line of 28 hyphens.
struct CorrectionRecord
{
    qsizetype start = 0; // index of "HL7"
    qsizetype end = 0;   // index of the hyphen line
    int line = 0;        // line of the file (from 1) holding "HL7"; data line k is line + k
    HL7PatchValues values;
};

// Why a record cannot be imported as it stands: its number (from 1), the line of the file
// (from 1) and what is wrong there.
struct CorrectionFault
{
    int record = 0;
    int line = 0;
    QString what;
};

struct CorrectionFile
{
    QList<CorrectionRecord> records;
    QList<CorrectionFault> faults; // empty when every record reads whole
};

// The senders are Windows systems: Windows-1252, unless the file starts with a UTF-8 byte
// order mark.
QString DecodeCorrectionBytes(const QByteArray &bytes);

// The records of a correction file. A record begins at "HL7" (exact case, anywhere in a line)
// and ends at the next line of 28 hyphens followed by CR LF; its first six CR LF lines carry
// the HL7 record key, folder number, family name, given name, birth date and sex, each as
// "label: old -> new". The value part starts two characters after the first colon (so a
// missing blank costs the value's first character); a further " -> " and what follows it are
// ignored. Text between records is ignored.
//
// A record is a fault, not a record, when a data line has no colon or no " -> ", when it has
// fewer than six lines, when "HL7" appears again before its hyphen line (a record that lost
// its hyphen line would otherwise swallow the next one), or when no hyphen line follows it.
CorrectionFile ParseCorrections(const QString &text);

// "record 3 (line 15): ..." for the first few faults, one per line.
QString DescribeFaults(const QList<CorrectionFault> &faults);

} // namespace quillon::hl7
