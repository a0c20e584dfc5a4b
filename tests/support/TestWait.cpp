/*
 * Polls the condition every 5 ms in a nested event loop; the last check decides, even after the
 * bound passed.
 */
#include "support/TestWait.h"

#include <QEventLoop>
#include <QTimer>

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start(5);
    loop.exec();
    return done();
}
