#pragma once

#include "dicom/dicomimage.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillon {
class SendRecord;
}

namespace quillon::workspace {

struct SendFields;
struct SentImage;

// Whether the fields name the patient `image` is filed under: the same patient ID and the same
// family and given name (case and surrounding spaces aside).
bool SamePatient(const dicom::Image &image, const SendFields &fields);

// Patient's Age ("045Y", "011M", "003W", "006D") at `at` of a patient born on `birth`; empty
// when either date is missing, or `at` is before the birth or beyond 999 years.
QString AgeAt(const QDate &birth, const QDate &at);

// Before a send writes the fields into `image`: when they name another patient, the patient
// data the send does not write (every element of group 0010 but name, ID, birth date, sex and
// the two that describe the image, the Referenced Patient Sequence, special needs and patient
// state; the issuer of the patient ID only when the ID changes) are removed: they describe the
// patient the image was filed under. Patient's Age follows the new birth date and the study date,
// and goes when there is no study date. Returns the names of the removed elements.
QStringList ClearFormerPatient(dicom::Image &image, const SendFields &fields);

// Makes the references inside every object of one send follow the objects sent with it.
void MapSentReferences(const QList<dicom::ImagePtr> &images, const QList<SentImage> &sent);

// Writes the patient data a send removed from its images into the send record, when it did.
void RecordCleared(SendRecord record, const QString &studyUid, const QList<SentImage> &sent);

} // namespace quillon::workspace
