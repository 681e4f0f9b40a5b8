#pragma once

#include "dicom/dicomnode.h"

#include <QList>
#include <QMetaType>
#include <QString>

// Storage Commitment (Push Model): the archive's promise that it keeps the images it was sent.
// A C-STORE success only says an image arrived; an original may be retired only once the
// archive has committed to every image sent in its place.
namespace quillon::dicom {

struct SopReference
{
    QString sopClassUid;
    QString sopInstanceUid;
};

struct CommitmentFailure
{
    SopReference sop;
    int reason = 0; // the archive's Failure Reason, 0 when it gave none
};

// "0x0112 (no such object instance)", for messages and the send record.
QString CommitmentFailureText(int reason);

// What the archive reported for one transaction.
struct CommitmentReport
{
    QString transactionUid;
    QString reportingAeTitle;
    QList<SopReference> committed;
    QList<CommitmentFailure> failed;
};

enum class CommitmentRequest {
    Requested, // the archive took the request; its report comes later on the own port
    NotOffered // the node does not offer Storage Commitment
};

// Asks `node` (N-ACTION) to commit to `images` under `transactionUid`. A node that accepts the
// association but not the Storage Commitment SOP class gives NotOffered. Throws quillon::Error,
// naming the operation and the node, when the node cannot be reached or refuses the request.
CommitmentRequest RequestCommitment(const DicomNode &node, const QString &transactionUid,
                                    const QList<SopReference> &images);

} // namespace quillon::dicom

Q_DECLARE_METATYPE(quillon::dicom::CommitmentReport)
