#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace quillon {

class Error;
class StudyDatabase;

// tmrPATID2: after a send, asks View_Studies for the sent study until the archive has
// registered it, then writes the HL7 ID into the PATID2 of the study's patient. The wait is
// bounded and can be stopped; it runs on the event loop like any timer, so nothing nests and
// the operator keeps working meanwhile.
class HL7WriteBack : public QObject
{
    Q_OBJECT
public:
    enum class Outcome { Written, Cancelled, TimedOut };

    // With `connectionPerTick` each tick opens and closes the study connection itself (the new
    // study window); otherwise the caller holds it open for the whole wait (the original).
    HL7WriteBack(StudyDatabase &db, QString studyUid, QString hl7Id, bool connectionPerTick, int limitMs,
                 QObject *parent = nullptr);

    void start();
    // The study stays sent; only the HL7 ID is not written.
    void cancel();

    QString studyUid() const { return m_studyUid; }
    QString hl7Id() const { return m_hl7Id; }
    int limitMs() const { return m_limitMs; }

    QTimer tmrPATID2;

signals:
    // Once, unless failed() came instead.
    void finished(quillon::HL7WriteBack::Outcome outcome);
    void failed(const quillon::Error &error);
    // Each unanswered tick: seconds waited so far.
    void waiting(int seconds);

private:
    void tmrPATID2_Timer();
    void end(Outcome outcome);

    StudyDatabase &m_db;
    QString m_studyUid;
    QString m_hl7Id;
    bool m_connectionPerTick;
    int m_limitMs;
    bool m_done = false;
    QElapsedTimer m_clock;
};

} // namespace quillon
