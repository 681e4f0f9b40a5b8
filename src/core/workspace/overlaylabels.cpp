#include "workspace/overlaylabels.h"

namespace quillon::workspace {

dicom::OverlayLabel MakeLabel(const QString &text, int placement, QPoint position)
{
    dicom::OverlayLabel label;
    label.text = text;
    label.placement = placement;
    label.position = position;
    label.font = QStringLiteral("Arial");
    label.colour = QColor(0, 255, 0); // 65280
    return label;
}

void LabelImage(dicom::Image &image)
{
    image.clearLabels();
    const QPoint corner(4, 4);
    // The name and the time share the corner offset at opposite corners; the ID goes one
    // line below the name.
    image.addLabel(MakeLabel(image.Name().replace(QLatin1Char('^'), QLatin1Char(' ')).trimmed(), TopLeft, corner));
    image.addLabel(MakeLabel(image.PatientID(), TopLeft, corner + QPoint(0, 20)));
    for (quint16 element : {quint16(0x0033), quint16(0x0031), quint16(0x0030)}) {
        if (const std::optional<QString> time = image.attribute(0x0008, element)) {
            image.addLabel(MakeLabel(*time, BottomLeft, corner));
            break;
        }
    }
}

} // namespace quillon::workspace
