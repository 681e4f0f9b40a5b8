#pragma once

#include <QString>

namespace quillon {

// Sectioned profile files ("[Section]" lines, then "key=value" lines), with the rules of the
// old program's settings file: section and key names match without regard to case and
// surrounding blanks; a value is read back at most bufferSize - 1 characters long; a key
// present with an empty value reads as "", not as the default; writing replaces a value in
// place, appends a missing key to its section, creates a missing section (at the end) and a
// missing file, and never removes or rewrites any other line.

// Returns the stored value or `defaultValue` (absent key, section or file, unreadable file).
QString GetIniValue(const QString &section, const QString &key, const QString &defaultValue,
                    const QString &path, int bufferSize = 256);

// Stores the value. Returns false when the file could not be written; the file is then
// unchanged (the new content is written beside it and swapped in only when complete).
bool WriteIniValue(const QString &section, const QString &key, const QString &value,
                   const QString &path);

} // namespace quillon
