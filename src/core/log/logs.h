#pragma once

#include <QString>

namespace quillon {

class AppPaths;
class Clock;

// The error log (Log/Error.txt) and the debug log (Log/Debug.txt). Each line is appended and
// the file closed again before the call returns, so a line is on disk as soon as it is written.
class Logs
{
public:
    Logs(const AppPaths &paths, const Clock &clock);

    // Called from error traps: a failure to write never throws into the trap. It is reported
    // on stderr and remembered in lastWriteFailed().
    void LogError(const QString &description, int number) noexcept;

    // Writes unconditionally; callers test DebugEnabled() first.
    void LogDebug(const QString &message) noexcept;

    bool DebugEnabled() const { return m_debugEnabled; }
    void EnableDebug() { m_debugEnabled = true; } // there is no way back during a run

    bool lastWriteFailed() const { return m_lastWriteFailed; }
    QString timestamp() const;

private:
    void appendLine(const QString &file, const QString &line) noexcept;

    const AppPaths &m_paths;
    const Clock &m_clock;
    bool m_debugEnabled = false;
    bool m_lastWriteFailed = false;
};

} // namespace quillon
