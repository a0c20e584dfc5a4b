// Feeds arbitrary bytes, as socket reads, to a quote-server client: every complete frame goes
// through its message handling (HandleMessage and the handlers behind it: login answers, quotes
// on the quote road, numbering, day values, server time, news, counters written to the symbols
// file). A bad frame or field is an exception the client restarts on, never a crash; the quotes
// it posts carry finite prices.
#include "FuzzFrames.h"
#include "FuzzSilence.h"
#include "model/mn_AppContext.h"
#include "model/mn_IniFiles.h"
#include "model/mn_Symbols.h"
#include "netclient/sr_NetClient.h"
#include "services/sr_Object.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class TFuzzClient : public TSrNetClient {
public:
    using TSrNetClient::HandleMessage;
};

/// Takes the client's quotes and checks each.
class TCheckingSink : public TService {
public:
    void QuoteProcess(std::unique_ptr<TQuote>& q) override
    {
        if (!std::isfinite(q->Value1) || !std::isfinite(q->Value2) || q->Value1 <= 0)
            std::abort();
    }
};

TAppContext& Context()
{
    static int argc = 1;
    static char name[] = "fuzz_net_client";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir(
        QDir("/dev/shm").exists() ? "/dev/shm/net_client-XXXXXX" : QDir::tempPath() + "/net_client-XXXXXX");
    static TAppContext* ctx = [] {
        auto* c = new TAppContext(dir.path());
        c->LogMode = 0;
        c->SetSound(std::make_unique<TSilentSound>());
        TMVIniFile symIni(c->WorkDir + "Marrowind.sym");
        TMVIniFile mainIni(c->WorkDir + "Marrowind.ini");
        c->Symbols().InitSynonym(symIni, mainIni);
        c->Symbols().InitSymbol(symIni);
        return c;
    }();
    return *ctx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    Context();
    Services().NewServiceID = 1;
    auto* client = new TFuzzClient();
    Services().Add(client);
    Services().NewServiceID = 2;
    auto* sink = new TCheckingSink();
    Services().Add(sink);
    sink->Start();
    client->AddClient(sink);
    client->Status = 1; // working, without a socket: frames come from memory
    auto channel = std::make_unique<TMemoryChannel>();
    TMemoryChannel* net = channel.get();
    client->Tul->Net = std::move(channel);
    client->Tul->Limit = 1 << 16;
    const size_t chunk = 1 + data[0] % 64;
    bool refused = false;
    for (size_t pos = 1; pos < size && !refused;) {
        const size_t n = std::min(chunk, size - pos);
        net->Feed(QByteArray(reinterpret_cast<const char*>(data + pos), qsizetype(n)));
        pos += n;
        try {
            while (!refused && client->Tul->LoadData())
                refused = !client->HandleMessage(client->Tul->GetWord());
        } catch (const std::exception&) {
            client->Tul->Loaded = true; // the client restarts: a new connection, a new frame
        }
    }
    sink->QTimerEvent();
    client->Status = 0;
    Services().Clear();
    return 0;
}
