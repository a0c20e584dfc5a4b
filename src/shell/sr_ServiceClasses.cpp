#include "shell/sr_ServiceClasses.h"

#include "netclient/sr_NetClientDM.h"
#include "qbase/sr_QBase.h"
#include "services/sr_ObjectTools.h"
#include "services/sr_RND.h"

void RegisterServiceClasses()
{
    RegServiceClass(QStringLiteral("TSrRND"), [] { return new TSrRND; });
    RegServiceClass(QStringLiteral("TsrNetClientDM"), [] { return new TsrNetClientDM; });
    RegServiceClass(QStringLiteral("TSrQBase"), [] { return new TSrQBase; });
}
