#pragma once

#include <QString>
#include <QStringList>

namespace quillon {

// The names of the ODBC drivers the driver manager knows (the sections of odbcinst.ini).
QStringList InstalledOdbcDrivers();

// Where the driver manager reads its driver registrations: $ODBCSYSINI/odbcinst.ini when the
// variable is set, /etc/odbcinst.ini otherwise.
QString OdbcDriverRegistry();

} // namespace quillon
