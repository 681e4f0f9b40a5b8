#pragma once

#include "dicom/dicomimage.h"

#include <QList>
#include <QString>

namespace quillon::dicom {

// The UIDs of one object before and after a send gave it new ones.
struct UidChange
{
    QString oldStudy, oldSeries, oldInstance;
    QString newStudy, newSeries, newInstance;
};

// Makes the references inside `image` follow the objects of `changes`: every UID value in the
// items of its sequences, at any depth, that names one of their old instances becomes the new
// one. A series or study UID in an item becomes the new UID of an instance the item (or an item
// inside it) refers to; an item that refers to no instance takes it when the old UID has one
// new UID only; an item whose instances went into several new series (the send split their
// series) becomes one item per new series, each with its instances. References to objects not
// among `changes` stay as they are, and so do the image's own top-level UIDs. Returns how many
// values changed.
int MapReferences(Image &image, const QList<UidChange> &changes);

} // namespace quillon::dicom
