#include "dicom/valuerules.h"

#include <QChar>
#include <QList>

namespace quillon::dicom {

namespace {

int maxLength(TextKind kind)
{
    switch (kind) {
    case TextKind::LongString:
    case TextKind::NameComponent:
        return 64;
    case TextKind::ShortString:
    case TextKind::CodeString:
        return 16;
    case TextKind::LongText:
        return 10240;
    }
    return 0;
}

// A text may span lines, and carries tabs and form feeds; every other control character is
// foreign to all the kinds. Escape would switch an ISO 2022 character set, which the images
// are never written in.
bool allowedControl(TextKind kind, char32_t c)
{
    return kind == TextKind::LongText && (c == '\r' || c == '\n' || c == '\t' || c == '\f');
}

// Surrogates that do not pair up and the non-characters have no encoding in UTF-8, which an
// image is converted to for any text beyond ASCII.
bool encodable(char32_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    if (c >= 0xFDD0 && c <= 0xFDEF)
        return false;
    return (c & 0xFFFE) != 0xFFFE && c <= 0x10FFFF;
}

bool isCodeCharacter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '_'; }

} // namespace

std::optional<ValueProblem> CheckText(TextKind kind, const QString &value)
{
    // Code points, not UTF-16 units; a surrogate that does not pair up stays one (invalid)
    // character instead of becoming a replacement character.
    QList<char32_t> chars;
    chars.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar u = value[i];
        if (u.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate())
            chars << QChar::surrogateToUcs4(u, value[++i]);
        else
            chars << u.unicode();
    }
    for (const char32_t c : chars) {
        ValueProblem p;
        p.character = c;
        if (!encodable(c)) {
            p.rule = ValueProblem::Rule::Character;
            return p;
        }
        const QChar::Category category = QChar::category(c);
        if ((category == QChar::Other_Control || category == QChar::Separator_Line
             || category == QChar::Separator_Paragraph)
            && !allowedControl(kind, c)) {
            p.rule = ValueProblem::Rule::Control;
            return p;
        }
        if (c == '\\' && kind != TextKind::LongText) {
            p.rule = ValueProblem::Rule::Backslash;
            return p;
        }
        if (kind == TextKind::NameComponent && (c == '^' || c == '=')) {
            p.rule = ValueProblem::Rule::NameDelimiter;
            return p;
        }
        if (kind == TextKind::CodeString && !isCodeCharacter(c)) {
            p.rule = ValueProblem::Rule::Code;
            return p;
        }
    }
    const int limit = maxLength(kind);
    if (chars.size() > limit) {
        ValueProblem p;
        p.rule = ValueProblem::Rule::Length;
        p.limit = limit;
        p.length = int(chars.size());
        return p;
    }
    return std::nullopt;
}

} // namespace quillon::dicom
