#pragma once
// The one wait of the tests: runs the event loop until a condition holds or a generous bound
// passes (never an assertion on time: the bound only keeps a broken test from hanging).
#include <functional>

/// Default bound of a wait, in milliseconds.
constexpr int TestWaitMs = 20000;

/// Lets the event loop run until done() holds (checked after every event batch and every few
/// milliseconds); returns done() at the end.
bool WaitUntil(const std::function<bool()>& done, int ms = TestWaitMs);
