#pragma once
// A Signal data server (service 2) fed by a recording quote source (service 1) on a fresh
// service list, at a fixed Wednesday noon; new services take the IDs after 10. The server listens
// on a free port once the caller starts it.
#include "feeds/sr_PortalServer.h"
#include "model/mn_DateTime.h"
#include "model/mn_IniFiles.h"
#include "services/sr_ObjectTools.h"
#include "shell/sr_ServiceClasses.h"
#include "support/ServiceFixture.h"

struct TPortalServerSetup {
    TRecordingService* source = nullptr;
    TsrPortalServer* server = nullptr;
};

inline TPortalServerSetup MakePortalServerOnQuotes(ServiceFixture& fx)
{
    fx.Dir().Clock().SetLocal(EncodeDateTime(2026, 12, 9, 12, 0, 20), -180);
    RegisterServiceClasses();
    MakeServiceListCorp();
    Services().Ini().WriteInteger(QStringLiteral("Main"), QStringLiteral("ServiceID"), 10);
    TPortalServerSetup s;
    s.source = fx.Make<TRecordingService>(1);
    s.source->qServer = true;
    s.source->Status = 1;
    Services().srNetClientDM = s.source;
    s.server = fx.Make<TsrPortalServer>(2);
    s.server->ListenPort = 0;
    return s;
}
