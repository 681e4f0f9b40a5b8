#include "programexit.h"

#include <QCoreApplication>

namespace quillon {

void EventLoopExit::EndNow()
{
    QCoreApplication::exit(0);
}

} // namespace quillon
