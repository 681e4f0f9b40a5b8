#pragma once

#include "dicom/dicomimage.h"

#include <QPoint>
#include <QString>

namespace quillon::workspace {

// Where an overlay label sits: its position is an offset in screen pixels from the named
// corner of the image's tile, so the texts stay readable at any zoom.
enum LabelPlacement { TopLeft = 0, BottomLeft = 1 };

// A green "Arial" text overlay.
dicom::OverlayLabel MakeLabel(const QString &text, int placement, QPoint position = QPoint(4, 4));

// Rebuilds the image's three overlays: patient name, patient ID and the first of Content,
// Series and Study Time the image holds. Errors pass to the caller.
void LabelImage(dicom::Image &image);

} // namespace quillon::workspace
