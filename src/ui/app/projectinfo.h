#pragma once

#include <QString>

namespace quillon::project {

// The maker's contact points shown by the info dialog.
inline QString makerName() { return QStringLiteral("The Quillon project"); }
inline QString mailAddress() { return QStringLiteral("support@quillon.example.org"); }
inline QString webAddress() { return QStringLiteral("https://quillon.example.org"); }

} // namespace quillon::project
