#pragma once

#include <QString>

#include <optional>

namespace quillon::dicom {

// The value representations of the texts a send writes, with the rules a value of each must
// keep for the element to read back as the one value that was written.
enum class TextKind {
    LongString,    // LO: 64 characters
    ShortString,   // SH: 16 characters
    NameComponent, // one component of a PN (family or given name): 64 characters, no ^ or =
    CodeString,    // CS: 16 characters of A-Z, 0-9, space and underscore
    LongText,      // LT: 10240 characters, may hold line breaks, tabs and backslashes
};

struct ValueProblem
{
    enum class Rule {
        Backslash,     // separates values: one value would become several
        NameDelimiter, // ^ or = would shift the parts of a name
        Length,        // `limit` characters at most, the value has `length`
        Control,       // a control character (line break, tab, escape ...)
        Code,          // a character a code string does not allow
        Character,     // a character no character set of the images can carry (`character`)
        ImageText,     // beyond ASCII, for an image whose own text does not match its character set
    };
    Rule rule = Rule::Backslash;
    int limit = 0;
    int length = 0;
    char32_t character = 0;
};

// The first rule `value` breaks as a value of `kind`, or nothing when it may be written.
// Lengths count characters (code points), as the value rules do, not bytes.
std::optional<ValueProblem> CheckText(TextKind kind, const QString &value);

} // namespace quillon::dicom
