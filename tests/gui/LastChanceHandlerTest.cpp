// The program's application object catches an exception that escapes an event handler or a
// slot, logs it as "Application: " + message (unless the message holds "Code: 1400" or the
// settings dialog previews a font), and the event loop goes on.
#include "gui/shell/mn_Application.h"
#include "shell/mn_AppException.h"
#include "support/FakePlatform.h"
#include "support/TestWorkDir.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

/// An object whose event handler throws the given text (once per event).
class TThrower : public QObject {
public:
    explicit TThrower(std::string text)
        : text_(std::move(text))
    {
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error(text_);
        return QObject::event(e);
    }

private:
    std::string text_;
};

struct LastChance : ::testing::Test {
    TestWorkDir dir;
    TMemoryLogSink log;
    LastChance() { dir.Context().MainLogSink = &log; }
    ~LastChance() override { dir.Context().MainLogSink = nullptr; }
    int Lines(const QString& part) const { return int(log.Lines.filter(part).size()); }
};
} // namespace

TEST_F(LastChance, TheProgramsApplicationObjectIsTheOneRunning)
{
    EXPECT_NE(qobject_cast<TApplication*>(QCoreApplication::instance()), nullptr);
}

TEST_F(LastChance, AnExceptionFromAnEventHandlerIsLoggedAndTheLoopGoesOn)
{
    struct Case {
        std::string thrown;
        int logged;
    };
    const Case cases[] = {
        {"boom in a handler", 1},
        {"Invalid window handle. Code: 1400.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thrown);
        log.Lines.clear();
        TThrower thrower(c.thrown);
        QEvent e(QEvent::User);
        EXPECT_NO_THROW(QCoreApplication::sendEvent(&thrower, &e));
        EXPECT_EQ(Lines(QStringLiteral("Application: ") + QString::fromStdString(c.thrown)), c.logged);
        EXPECT_EQ(Lines(QStringLiteral("Application: ")), c.logged);
    }
}

TEST_F(LastChance, AThrowingSlotOnTheEventLoopIsLoggedAndLaterEventsStillRun)
{
    bool later = false;
    QTimer::singleShot(0, qApp, [] { throw std::runtime_error("slot failed"); });
    QTimer::singleShot(0, qApp, [&later] { later = true; });
    EXPECT_TRUE(QTest::qWaitFor([&later] { return later; }, 10000)); // a hang breaker only
    EXPECT_TRUE(later);
    EXPECT_EQ(Lines(QStringLiteral("Application: slot failed")), 1);
}

TEST_F(LastChance, TheRuleIsSilentWhileAFontIsPreviewed)
{
    EXPECT_FALSE(AppException(QStringLiteral("boom"), true));
    EXPECT_TRUE(log.Lines.isEmpty());
    EXPECT_TRUE(AppException(QStringLiteral("boom"), false));
    EXPECT_EQ(Lines(QStringLiteral("ERROR: Application: boom")), 1);
}
