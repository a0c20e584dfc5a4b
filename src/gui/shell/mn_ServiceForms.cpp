/*
 * Pairs the class names of settings windows with functions that make them, then gives the services
 * one factory that looks a name up in those pairs. Control comes back here later: a service asks
 * the factory for a window, the factory asks FindServiceForm, and a base window is the answer when
 * nothing is found. The feeds get their translation and help calls as hooks in the same pass. No
 * window is built while this runs.
 */
#include "gui/shell/mn_ServiceForms.h"

#include "feeds/sr_GlobalServer.h"
#include "gui/feeds/fm_DDEServer.h"
#include "gui/feeds/fm_PortalServer.h"
#include "gui/feeds/fm_RTDServer.h"
#include "gui/feeds/fm_TS.h"
#include "gui/history/fm_HistoryServer.h"
#include "gui/netclient/fm_NetClient.h"
#include "gui/qbase/fm_QBase.h"
#include "gui/qbase/fm_QBaseAscii.h"
#include "gui/services/fm_Object.h"
#include "gui/services/fm_RND.h"
#include "services/sr_Object.h"
#include "services/sr_ObjectTools.h"
#include "shell/mn_HelpViewer.h"
#include "shell/mn_Lang.h"
#include "shell/sr_ServiceClasses.h"

void InstallServiceForms()
{
    RegisterServiceClasses();
    RegServiceForm(QStringLiteral("TfrmRND"), [] { return new TfrmRND(); });
    RegServiceForm(QStringLiteral("TfrmNetClient"), [] { return new TfrmNetClient(); });
    RegServiceForm(QStringLiteral("TfrmNetClientDM"), [] { return new TfrmNetClientDM(); });
    RegServiceForm(QStringLiteral("TfrmQBaseAscii"), [] { return new TfrmQBaseAscii(); });
    RegServiceForm(QStringLiteral("TfrmQBase"), [] { return new TfrmQBase(); });
    RegServiceForm(QStringLiteral("TfrmTS"), [] { return new TfrmTS(); });
    RegServiceForm(QStringLiteral("TfrmDDEServer"), [] { return new TfrmDDEServer(); });
    RegServiceForm(QStringLiteral("TfrmRTDServer"), [] { return new TfrmRTDServer(); });
    InstallTsStartPrompt();
    RegServiceForm(QStringLiteral("TfrmPortalServer"), [] { return new TfrmPortalServer(); });
    RegServiceForm(QStringLiteral("TfrmPortalClient"), [] { return new TfrmPortalClient(); });
    RegServiceForm(QStringLiteral("TfrmRedirector"), [] { return new TfrmRedirector(); });
    RegServiceForm(QStringLiteral("TfrmRedirectorMS"), [] { return new TfrmRedirectorMS(); });
    // Neither hook captures anything, so both stay valid for as long as Feeds() keeps them. The
    // dictionary is asked at each call, not once here.
    Feeds().Translate = [](const QString& s) { return IvTranslateString(s); };
    Feeds().OpenHelp = [](int context) { ApplicationHelp(THelpCommand::Context, context); };
    InstallPortalClientWindow();
    RegServiceForm(QStringLiteral("TfrmHistoryServer"), [] { return new TfrmHistoryServer(); });

    // The service argument goes unused: the class name alone decides. The window is made without a
    // parent and no pointer to it is kept here.
    Services().FormFactory = [](TService&, const QString& formClass) -> IServiceForm* {
        if (const TServiceFormMaker make = FindServiceForm(formClass))
            return make();
        // The mark is set before the window is handed out, so the caller never receives it
        // unmarked.
        auto* standIn = new TfrmObject();
        standIn->SetStandIn(true);
        return standIn;
    };
}
