#include "apppaths.h"

#include <QDir>

namespace quillon {

AppPaths::AppPaths(QString exeDir)
    : m_exeDir(QDir::cleanPath(std::move(exeDir)))
{
}

QString AppPaths::file(const QString &name) const
{
    return m_exeDir + QLatin1Char('/') + name;
}

QString AppPaths::settingsFile() const { return file(QStringLiteral("Settings.ini")); }
QString AppPaths::labelDatabase() const { return file(QStringLiteral("language.mdb")); }
QString AppPaths::logDir() const { return file(QStringLiteral("Log")); }
QString AppPaths::errorLog() const { return file(QStringLiteral("Log/Error.txt")); }
QString AppPaths::debugLog() const { return file(QStringLiteral("Log/Debug.txt")); }

QString AppPaths::manual(const QString &language) const
{
    return file(language == QLatin1String("Deutsch") ? QStringLiteral("Manual_Deutsch.pdf")
                                                      : QStringLiteral("Manual.pdf"));
}

} // namespace quillon
