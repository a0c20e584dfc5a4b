#pragma once
// A request to end the program from outside (SIGTERM, SIGINT, SIGHUP), delivered on the event
// loop as a signal, so that the program ends the way it does when the user closes it.
#include <QObject>

class QSocketNotifier;

class TTermSignal : public QObject {
    Q_OBJECT
public:
    /// Installs the handlers; one object per process.
    explicit TTermSignal(QObject* parent = nullptr);
    ~TTermSignal() override;

Q_SIGNALS:
    /// The number of the signal that arrived.
    void Requested(int signal);

private:
    void readSignal();
    QSocketNotifier* notifier_ = nullptr;
};
