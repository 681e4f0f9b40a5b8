#include "workspace/hl7writeback.h"

#include "app/error.h"
#include "db/studydb.h"

namespace quillon {

namespace {
// The archive registers a study within a second or so of storing it; asking a few times a
// second finds it soon enough without keeping the database busy.
constexpr int kTickMs = 250;
} // namespace

HL7WriteBack::HL7WriteBack(StudyDatabase &db, QString studyUid, QString hl7Id, bool connectionPerTick, int limitMs,
                           QObject *parent)
    : QObject(parent),
      m_db(db),
      m_studyUid(std::move(studyUid)),
      m_hl7Id(std::move(hl7Id)),
      m_connectionPerTick(connectionPerTick),
      m_limitMs(limitMs)
{
    tmrPATID2.setObjectName(QStringLiteral("tmrPATID2"));
    tmrPATID2.setInterval(kTickMs);
    tmrPATID2.setSingleShot(true);
    connect(&tmrPATID2, &QTimer::timeout, this, &HL7WriteBack::tmrPATID2_Timer);
}

void HL7WriteBack::start()
{
    m_clock.start();
    // The first look goes at once: a quick archive has the study already.
    tmrPATID2.start(0);
}

void HL7WriteBack::cancel() { end(Outcome::Cancelled); }

void HL7WriteBack::end(Outcome outcome)
{
    if (m_done)
        return;
    m_done = true;
    tmrPATID2.stop();
    emit finished(outcome);
}

void HL7WriteBack::tmrPATID2_Timer()
{
    if (m_done)
        return;
    try {
        if (m_connectionPerTick)
            m_db.OpenIfClosed();
        const std::optional<QString> patient = m_db.FindStudyPatientKey(m_studyUid);
        if (patient)
            m_db.WritePatientHL7ID(*patient, m_hl7Id);
        if (m_connectionPerTick)
            m_db.Close();
        if (patient)
            return end(Outcome::Written);
    } catch (const Error &e) {
        if (m_connectionPerTick)
            m_db.Close();
        m_done = true;
        emit failed(e);
        return;
    }
    if (m_clock.elapsed() >= m_limitMs)
        return end(Outcome::TimedOut);
    emit waiting(int(m_clock.elapsed() / 1000));
    tmrPATID2.start(kTickMs);
}

} // namespace quillon
