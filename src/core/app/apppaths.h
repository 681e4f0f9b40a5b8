#pragma once

#include <QString>

namespace quillon {

// Where the program's files lie. Two layouts:
// - portable: everything in or under the executable's folder (Settings.ini, language.mdb, Log/,
//   the manuals), as the program has always kept them;
// - installed: the shipped files (language.mdb, the manuals, a settings template) in the
//   installation's share/quillon, the operator's Settings.ini in the per-user config folder
//   ($XDG_CONFIG_HOME/quillon) and Log/ in the per-user state folder ($XDG_STATE_HOME/quillon).
// The folders are values handed in (tests use temporary ones), never looked up later.
class AppPaths
{
public:
    // The portable layout in `exeDir`.
    explicit AppPaths(QString exeDir);
    // The installed layout.
    AppPaths(QString dataDir, QString configDir, QString stateDir);

    // The layout of a program started from `exeDir`: portable when that folder holds a
    // Settings.ini and may be written, installed otherwise. In the installed layout the
    // operator's settings start as a copy of the shipped template.
    static AppPaths forProgram(const QString &exeDir);

    bool isPortable() const { return m_dataDir == m_configDir && m_configDir == m_stateDir; }
    const QString &dataDir() const { return m_dataDir; }
    const QString &configDir() const { return m_configDir; }
    const QString &stateDir() const { return m_stateDir; }

    QString settingsFile() const;                  // Settings.ini
    QString labelDatabase() const;                 // language.mdb
    QString logDir() const;                        // Log
    QString errorLog() const;                      // Log/Error.txt
    QString debugLog() const;                      // Log/Debug.txt
    QString manual(const QString &language) const; // Manual.pdf or Manual_Deutsch.pdf
    // A file of the operator's own, beside Settings.ini.
    QString file(const QString &name) const;

private:
    QString m_dataDir;
    QString m_configDir;
    QString m_stateDir;
};

} // namespace quillon
