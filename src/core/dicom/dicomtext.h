#pragma once

#include <QByteArray>
#include <QString>

namespace quillon::dicom::detail {

// Text of a string element as stored, given the data set's Specific Character Set.
// Data sets are normalised to UTF-8 ("ISO_IR 192") when they are loaded unless they are
// plain ASCII or Latin-1; a value without a declared set that is not valid UTF-8 is read
// as Latin-1, the most common undeclared set in practice.
QString decodeText(const QByteArray &raw, const QByteArray &specificCharacterSet);

bool isAscii(const QString &text);

} // namespace quillon::dicom::detail
