#pragma once
// The random quote source: a source without a server that posts a small random walk of five
// currency pairs, named in the "DUNMEADE" scheme and stamped with the stream "RND", so that
// the sinks and grids can be tried without a connection.
#include "services/sr_Object.h"

class TSrRND : public TService {
    Q_OBJECT
public:
    TSrRND();

    /// Seconds between two generations (key TimerTick; fractions allowed).
    float TimerTick = 1;

    void Start() override;
    void Timer() override;
    /// Sets the running timer's period from TimerTick (after the settings were applied).
    void ApplyTimerTick();

    /// The timer period of a TimerTick: 1 s for zero, negative or NaN, at least 10 ms, at most
    /// one day.
    static int TimerIntervalMs(float timerTick);
    /// The pairs in generation order.
    static const char* const PairNames[5];
};
