#include "services/sr_ServiceClasses.h"

#include "services/sr_ObjectTools.h"
#include "services/sr_RND.h"

void RegisterServiceClasses()
{
    RegServiceClass(QStringLiteral("TSrRND"), [] { return new TSrRND; });
}
