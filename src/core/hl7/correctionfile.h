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
    qsizetype after = 0; // index just past the hyphen line's CR LF
    int line = 0;        // line of the file (from 1) holding "HL7"; data line k is line + k
    int number = 0;      // its place among the file's records, faulty ones included (from 1)
    HL7PatchValues values;
};

// Why a record cannot be imported as it stands: its number (from 1), the line of the file
// (from 1), what is wrong there, and the record's text [start, end) to set aside.
struct CorrectionFault
{
    int record = 0;
    int line = 0;
    QString what;
    qsizetype start = 0;
    qsizetype end = 0;
};

struct CorrectionFile
{
    QList<CorrectionRecord> records;
    QList<CorrectionFault> faults; // empty when every record reads whole
};

// The senders are Windows systems writing Windows-1252, or UTF-8: a file with a UTF-8 byte
// order mark, or whose bytes are valid UTF-8, is read as UTF-8 (Windows-1252 letters beyond
// ASCII practically never form valid UTF-8), anything else as Windows-1252.
QString DecodeCorrectionBytes(const QByteArray &bytes);

// The records of a correction file. A record begins at "HL7" (exact case, anywhere in a line)
// and ends at the next line of 28 hyphens followed by CR LF; its first six CR LF lines carry
// the HL7 record key, folder number, family name, given name, birth date and sex, each as
// "label: old -> new". The value part starts two characters after the first colon (so a
// missing blank costs the value's first character); a further " -> " and what follows it are
// ignored. Text between records is ignored.
//
// A record is a fault, not a record, when a data line has no colon or no " -> ", when it has
// fewer than six lines, when "HL7" appears again before its hyphen line, or when no hyphen
// line follows it. A record that lost its hyphen line ends where the next "HL7" begins, so
// the record after it is read as usual.
CorrectionFile ParseCorrections(const QString &text);

// The text of the faulty records, in file order, each after a line naming its record, line
// and fault (several lines for a record with several faults). Those lines never hold "HL7"
// or a hyphen line, so the text reads as a correction file again once the records are mended.
QString SetAsideText(const QString &text, QList<CorrectionFault> faults);

// The text of `records` alone, one after the other.
QString RecordsText(const QString &text, const QList<CorrectionRecord> &records);

// "record 3 (line 15): ..." for the first few faults, one per line.
QString DescribeFaults(const QList<CorrectionFault> &faults);

} // namespace quillon::hl7
