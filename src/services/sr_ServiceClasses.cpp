/*
 * Ties each stored class name to a factory that makes a new service object.
 */
#include "services/sr_ServiceClasses.h"

#include "qbase/sr_QBase.h"
#include "services/sr_ObjectTools.h"
#include "services/sr_RND.h"

void RegisterServiceClasses()
{
    RegServiceClass(QStringLiteral("TSrRND"), [] { return new TSrRND; });
    RegServiceClass(QStringLiteral("TSrQBase"), [] { return new TSrQBase; });
}
