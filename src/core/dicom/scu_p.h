#pragma once

#include "dicom/dicomnode.h"

#include <QString>

class DcmSCU;

// What every association Quillon opens shares, for the DICOM layer's own .cpp files.
namespace quillon::dicom::detail {

// Throws when the node's port is no port, naming the operation and the node.
void checkPort(const QString &operation, const DicomNode &node);
// Own and peer AE titles, address, PDU size and the node's timeouts on a fresh SCU.
void configure(DcmSCU &scu, const DicomNode &node);

} // namespace quillon::dicom::detail
