#pragma once

#include <QString>
#include <QUuid>

namespace quillon::dicom {

// A new globally unique UID: "2.25." followed by a random UUID as a decimal number, which
// needs no registered root.
QString NewUid();

// The same form for a given UUID (deterministic UIDs for generated test data).
QString UidFromUuid(const QUuid &uuid);

} // namespace quillon::dicom
