// A request to end from outside arrives on the event loop, not inside the signal handler.
#include "platform/mn_TermSignal.h"
#include "support/TestWait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <csignal>

TEST(TermSignal, DeliveredOnTheEventLoop)
{
    TTermSignal term;
    QList<int> got;
    QObject::connect(&term, &TTermSignal::Requested, [&got](int sig) { got << sig; });
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(got.isEmpty()) << "nothing runs inside the handler";
    WaitUntil([&got] { return !got.isEmpty(); });
    EXPECT_EQ(got, QList<int>{SIGTERM});
}
