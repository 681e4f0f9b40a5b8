#include "logs.h"

#include "app/apppaths.h"
#include "app/services.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace quillon {

Logs::Logs(const AppPaths &paths, const Clock &clock)
    : m_paths(paths), m_clock(clock)
{
}

QString Logs::timestamp() const
{
    return m_clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void Logs::LogError(const QString &description, int number) noexcept
{
    appendLine(m_paths.errorLog(),
               timestamp() + QStringLiteral(" - ") + QString::number(number) + QStringLiteral(" - ") + description);
}

void Logs::LogDebug(const QString &message) noexcept
{
    appendLine(m_paths.debugLog(), timestamp() + message);
}

void Logs::appendLine(const QString &file, const QString &line) noexcept
{
    try {
        bool ok = QDir().mkpath(m_paths.logDir());
        QFile f(file);
        ok = ok && f.open(QIODevice::WriteOnly | QIODevice::Append);
        if (ok) {
            const QByteArray bytes = line.toUtf8() + "\r\n";
            ok = f.write(bytes) == bytes.size();
            f.close();
            ok = ok && f.error() == QFileDevice::NoError;
        }
        m_lastWriteFailed = !ok;
        if (!ok)
            std::fprintf(stderr, "quillon: cannot write to %s: %s\n", qPrintable(file), qPrintable(line));
    } catch (...) {
        m_lastWriteFailed = true;
    }
}

} // namespace quillon
