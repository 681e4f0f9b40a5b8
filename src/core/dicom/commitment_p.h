#pragma once

#include "dicom/commitment.h"

class DcmDataset;

namespace quillon::dicom::detail {

// The report's data set (Transaction UID, Referenced and Failed SOP Sequences); false, with
// the reason, when it is not a report one can act on.
bool ParseCommitmentReport(DcmDataset &ds, CommitmentReport &report, QString *reason);

} // namespace quillon::dicom::detail
