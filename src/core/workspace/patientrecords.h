#pragma once

#include <QString>

namespace quillon::workspace {

// The two study-database look-ups that filling a study window needs. Each call opens the
// study connection when it is closed and closes it again; values are passed as parameters,
// never pasted into the statement. Failures, an empty result among them, throw
// quillon::Error.
class PatientRecords
{
public:
    virtual ~PatientRecords() = default;
    // PATID of the study's first row in View_Studies.
    virtual QString patientKeyOfStudy(const QString &studyUid) = 0;
    // PATID2 of the patient's first row in tblPatienten; empty when it is null.
    virtual QString hl7IdOfPatient(const QString &patientKey) = 0;
};

} // namespace quillon::workspace
