#pragma once

#include <QByteArray>
#include <QString>

namespace quillon {

// Files from the old Windows program are in Windows-1252; files we write are UTF-8.
// Text that is valid UTF-8 is read as UTF-8, anything else as Windows-1252.
enum class TextEncoding { Utf8, Windows1252 };

TextEncoding detectEncoding(const QByteArray &bytes);
QString decodeText(const QByteArray &bytes, TextEncoding encoding);
QString decodeText(const QByteArray &bytes); // detects the encoding

// Encodes in Windows-1252; returns false (and leaves `out` unspecified) when a character
// has no Windows-1252 form.
bool encodeWindows1252(const QString &text, QByteArray &out);

} // namespace quillon
