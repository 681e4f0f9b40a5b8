#pragma once

#include <QString>

namespace quillon {

// major.minor.revision, from the CMake project version.
inline QString versionText()
{
    return QStringLiteral("%1.%2.%3")
        .arg(QUILLON_VERSION_MAJOR)
        .arg(QUILLON_VERSION_MINOR)
        .arg(QUILLON_VERSION_PATCH);
}

inline QString programTitle() { return QStringLiteral("Quillon"); }

} // namespace quillon
