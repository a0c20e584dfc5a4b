// A request to end from outside arrives on the event loop, not inside the signal handler.
#include "platform/mn_TermSignal.h"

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
    for (int i = 0; i < 100 && got.isEmpty(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(got, QList<int>{SIGTERM});
}
