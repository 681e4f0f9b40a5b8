#pragma once

#include <QDate>
#include <QString>

namespace quillon::hl7 {

// A birth date of a correction as a date: "dd.MM.yyyy" (also without leading zeros),
// "yyyy-MM-dd" or "yyyyMMdd". Anything else, slashed dates included (day and month order is
// anyone's guess), is no date: the caller then leaves its date as it was.
QDate CorrectionDate(const QString &text);

// Only "F", "M" and "O" are sex codes a window takes over.
bool IsSexCode(const QString &text);

} // namespace quillon::hl7
