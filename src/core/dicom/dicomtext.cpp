#include "dicom/dicomtext.h"

#include <QStringDecoder>

namespace quillon::dicom::detail {

QString decodeText(const QByteArray &raw, const QByteArray &specificCharacterSet)
{
    const QByteArray set = specificCharacterSet.trimmed();
    if (set.contains("ISO_IR 192"))
        return QString::fromUtf8(raw);
    if (set.contains("ISO_IR 100"))
        return QString::fromLatin1(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8.decode(raw);
    if (!utf8.hasError())
        return asUtf8;
    return QString::fromLatin1(raw);
}

bool isAscii(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

} // namespace quillon::dicom::detail
