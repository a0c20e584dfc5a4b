#include "model/mn_AppContext.h"

#include "model/mn_IniFiles.h"
#include "model/mn_ProgramConfig.h"
#include "model/mn_Symbols.h"
#include "model/mn_Time.h"
#include "platform/mn_ProcessControl.h"
#include "platform/mn_Sound.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>

namespace {
TAppContext* g_current = nullptr;
}

TAppContext::TAppContext(const QString& workDir, std::unique_ptr<IClock> clock)
    : clock_(clock ? std::move(clock) : std::make_unique<TSystemClock>())
    , sound_(std::make_unique<TLinuxSound>())
    , processes_(std::make_unique<TLinuxProcessControl>())
    , symbols_(std::make_unique<TSymbolModel>())
{
    tickOriginMs_ = clock_->MonotonicMs();
    QString dir = QDir::cleanPath(QDir(workDir).absolutePath());
    if (!dir.endsWith('/'))
        dir += '/';
    WorkDir = dir;
    previous_ = g_current;
    g_current = this;
}

TAppContext::~TAppContext()
{
    // The services go first, while the context they log through is still the current one.
    // (Their deleter clears the list while services_ still holds it: a service going reaches
    // the others through it.)
    services_.reset();
    // The windows close while this context is still the current one.
    Windows.Clear();
    quoteGrids_.reset();
    config_.reset();
    Dictionary.reset();
    if (g_current == this)
        g_current = previous_;
}

int64_t TAppContext::TickCounter() const
{
    const int64_t ms = clock_->MonotonicMs() - tickOriginMs_;
    return ms > 0 ? ms / 1000 : 0;
}

TTimeState& TAppContext::Time()
{
    if (!time_)
        time_ = std::make_unique<TTimeState>();
    return *time_;
}

TProgramConfig& TAppContext::Config() const
{
    if (!config_)
        config_ = std::make_unique<TProgramConfig>();
    return *config_;
}

void TAppContext::SetClock(std::unique_ptr<IClock> clock)
{
    if (clock) {
        clock_ = std::move(clock);
        tickOriginMs_ = clock_->MonotonicMs();
    }
}

void TAppContext::SetSound(std::unique_ptr<ISound> sound)
{
    if (sound)
        sound_ = std::move(sound);
}

void TAppContext::SetProcesses(std::unique_ptr<IProcessControl> processes)
{
    if (processes)
        processes_ = std::move(processes);
}

TAppContext* TAppContext::Current()
{
    return g_current;
}

TAppContext& AppContext()
{
    if (!g_current) {
        std::fputs("Marrowind: no application context\n", stderr);
        std::abort();
    }
    return *g_current;
}

bool HasAppContext()
{
    return g_current != nullptr;
}
