#pragma once

#include <QString>

namespace quillon {

// Every file the program uses lies in or under the executable's folder. The folder is a value
// handed in (the real one from QCoreApplication, a temporary one in tests), never looked up.
class AppPaths
{
public:
    explicit AppPaths(QString exeDir);

    const QString &exeDir() const { return m_exeDir; }
    QString settingsFile() const;   // Settings.ini
    QString labelDatabase() const;  // language.mdb
    QString logDir() const;         // Log
    QString errorLog() const;       // Log/Error.txt
    QString debugLog() const;       // Log/Debug.txt
    QString manual(const QString &language) const; // Manual.pdf or Manual_Deutsch.pdf
    QString file(const QString &name) const;

private:
    QString m_exeDir;
};

} // namespace quillon
