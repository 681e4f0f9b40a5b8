#pragma once

#include <QDate>
#include <QString>

// What the archive knows about one stored study, as the registrar records it.
struct StudyFacts
{
    QString studyUID;
    QString patientID;   // PatientID (0010,0020)
    QString patientName; // PatientName (0010,0010), "family^given^..."
    QString sex;         // PatientSex (0010,0040)
    QString birthDate;   // PatientBirthDate (0010,0030), "YYYYMMDD" or empty
};

// Records stored studies in the study database the way the archive's own database does: the
// patient found by PATID1 (created when missing) and one tblStudies row per StudyUID, live
// (fKeyStatusID NULL). The connection stays open and is opened again after a failure.
class StudyRecorder
{
public:
    explicit StudyRecorder(QString connectionString);
    ~StudyRecorder();
    StudyRecorder(const StudyRecorder &) = delete;
    StudyRecorder &operator=(const StudyRecorder &) = delete;

    enum class Outcome { Recorded, AlreadyKnown };
    // Throws quillon::Error on a database failure; then nothing of the study is stored.
    Outcome record(const StudyFacts &study, int *patientKey = nullptr);

private:
    void open();
    QString m_connectionString;
    QString m_name;
};
