#include "gui/shell/mn_ServiceForms.h"

#include "gui/netclient/fm_NetClient.h"
#include "gui/services/fm_Object.h"
#include "gui/services/fm_RND.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "shell/sr_ServiceClasses.h"

void InstallServiceForms()
{
    RegisterServiceClasses();
    RegServiceForm(QStringLiteral("TfrmRND"), [] { return new TfrmRND(); });
    RegServiceForm(QStringLiteral("TfrmNetClient"), [] { return new TfrmNetClient(); });
    RegServiceForm(QStringLiteral("TfrmNetClientDM"), [] { return new TfrmNetClientDM(); });

    Services().FormFactory = [](TService&, const QString& formClass) -> IServiceForm* {
        if (const TServiceFormMaker make = FindServiceForm(formClass))
            return make();
        return new TfrmObject();
    };
}
