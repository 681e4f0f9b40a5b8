#pragma once

#include "config/appsettings.h"
#include "dicom/dicomdataset.h"
#include "dicom/dicomnode.h"

#include <QDate>
#include <QString>
#include <QStringList>

// The study search's rules, free of widgets: how the criteria become a query and how each
// match becomes a row of the result list.
namespace quillon::search {

// A search with this many matches or more is refused: the operator must narrow it down.
inline constexpr int kResultLimit = 400;
inline constexpr int kColumnCount = 7;

// The composed name criterion (txtPatName), family name first: "MEIER" alone gives "MEIER^*",
// "ANNA" alone "*^ANNA", both "MEIER^ANNA", neither "^*".
QString ComposePatientName(const QString &givenName, const QString &familyName);

// Collapses runs of "**" and then of "%%" to a single wildcard.
QString CollapseWildcards(QString text);

// True for the patterns that match every patient ("*", "*^*", "%^%", " ^ ", ...): they are
// dropped instead of sent, so that they do not pass for a criterion.
bool IsMatchAll(const QString &text);

// The sex field takes one of "F", "M", "O" from a key in either case; empty for other keys.
QString SexForKey(QChar key);

struct SearchCriteria
{
    QString patientId;   // txtPatID
    QString patientName; // txtPatName, the composed name
    QString sex;         // cboSex
    QDate birthDate;     // invalid: no date
    QDate studyDate;     // invalid: no date

    bool isEmpty() const;
};

// The study-level identifier: the criteria as matching keys (blanks in the name become "^";
// "%", a wildcard to the operator but not to a DICOM archive, becomes "*"), empty values as
// return keys, plus the Study Instance UID and Study Time the list shows.
dicom::DataSet BuildIdentifier(const SearchCriteria &criteria);

// The identifiers one search sends: BuildIdentifier's and, for a family name alone
// ("MEIER^*", which an archive matches only against names holding a caret), the same with
// the bare family name ("MEIER"). Their matches are merged by study.
QList<dicom::DataSet> BuildIdentifiers(const SearchCriteria &criteria);

// The default node of the settings, addressed with the own AE title.
dicom::DicomNode SearchNode(const AppSettings &settings);

// The integer value of a leading number ("104 " gives 104, "x" gives 0).
int LeadingInteger(const QString &text);

// Columns 1..7 of the result list: Study Instance UID (hidden), study date, patient ID,
// name with "^" shown as blanks, sex, birth date, study time.
QStringList RowForResult(const dicom::DataSet &result);

// The stored search window height (Size/SearchHeight) in twips; a value that is not a sane
// height gives the default rather than a window nobody can use.
double SearchHeightTwips(const QString &text);
QString SearchHeightText(double twips);

} // namespace quillon::search
