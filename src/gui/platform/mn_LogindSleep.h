#pragma once
// Suspend and resume announced by the login manager (logind's PrepareForSleep on the system
// bus). Where no system bus or login manager answers, Connect() is false and the caller finds
// sleeps from the clocks instead.
#include <QObject>

class TLogindSleep : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Subscribes to the login manager's signal; false when it is not reachable.
    bool Connect();

Q_SIGNALS:
    /// true before the system sleeps, false after it woke.
    void PrepareForSleep(bool start);

private Q_SLOTS:
    void onPrepareForSleep(bool start);
};
