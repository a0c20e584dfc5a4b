/*
 * Answers requests to drive other programs' windows with failure and logs one notice per object.
 * It also owns the current automation object, which callers reach through DesktopAutomation().
 */
#include "platform/pl_DesktopAutomation.h"

#include "model/mn_FileOperations.h"
#include "model/mn_ShownText.h"

void TNullDesktopAutomation::sayOnce()
{
    if (said_)
        return;
    said_ = true;
    LogInfo(TrShown(QStringLiteral(
        "Управление окнами других программ недоступно в этой системе (окна не находятся, клавиши не посылаются)")));
}

bool TNullDesktopAutomation::Shell(const QString& path)
{
    // An empty path asks for no program, so there is nothing to report.
    if (!path.isEmpty())
        sayOnce();
    return false;
}

bool TNullDesktopAutomation::AppActivate(const QString&)
{
    sayOnce();
    return false;
}

void TNullDesktopAutomation::SendKeys(const QString&)
{
    sayOnce();
}

bool TNullDesktopAutomation::Minimize(const QString&)
{
    sayOnce();
    return false;
}

bool TNullDesktopAutomation::WindowExists(const QString&)
{
    sayOnce();
    return false;
}

bool TNullDesktopAutomation::Running(const QString&)
{
    // Shell() starts nothing, so false is simply true here and needs no notice.
    return false;
}

QString TNullDesktopAutomation::Unavailable() const
{
    return QStringLiteral("Управление окнами других программ на этой системе недоступно");
}

namespace {
std::unique_ptr<IDesktopAutomation>& automationSlot()
{
    static std::unique_ptr<IDesktopAutomation> current = std::make_unique<TNullDesktopAutomation>();
    return current;
}
} // namespace

IDesktopAutomation& DesktopAutomation()
{
    return *automationSlot();
}

void SetDesktopAutomation(std::unique_ptr<IDesktopAutomation> automation)
{
    // The slot must not become null, because DesktopAutomation() dereferences it unchecked. The
    // previous object is destroyed here, so references to it must not be kept.
    automationSlot() = automation ? std::move(automation) : std::make_unique<TNullDesktopAutomation>();
}
