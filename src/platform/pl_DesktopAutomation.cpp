#include "platform/pl_DesktopAutomation.h"

namespace {

class TLinuxDesktopAutomation : public IDesktopAutomation {
public:
    bool Available() const override { return false; }
    bool WindowExists(const QString&) override { return false; }
    bool Activate(const QString&) override { return false; }
    bool SendKeys(const QString&) override { return false; }
    bool StartProgram(const QString&) override { return false; }
    void Minimize(const QString&) override { }
    QString Unavailable() const override
    {
        return QStringLiteral("Управление окнами других программ на этой системе недоступно");
    }
};

std::unique_ptr<IDesktopAutomation>& slot()
{
    static std::unique_ptr<IDesktopAutomation> current = std::make_unique<TLinuxDesktopAutomation>();
    return current;
}

} // namespace

IDesktopAutomation& DesktopAutomation()
{
    return *slot();
}

void SetDesktopAutomation(std::unique_ptr<IDesktopAutomation> automation)
{
    slot() = automation ? std::move(automation) : std::make_unique<TLinuxDesktopAutomation>();
}
