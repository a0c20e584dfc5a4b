#pragma once
// The control functions of the stand-in TradeStation SDK library (tests/support/fakesdk). The
// library exports the SDK's seven functions like the real one and, for tests, these: they set
// its answers, fire the registered callbacks from its own threads and give back what the
// program sent it.
#include <cstdint>

extern "C" {
/// What SdkInitialize and SetOption return from now on (1 and 1 after a reset).
typedef void (*TFakeSdkSetResults)(int32_t init, int32_t setOption);
/// Forgets callbacks, answers and results.
typedef void (*TFakeSdkReset)();
/// Size of one symbol record the program sends (813 or 815; 813 after a reset).
typedef void (*TFakeSdkSetRecordSize)(int32_t size);
/// Calls the callback registered under option on a thread of the library and waits for it;
/// request is the 22-byte history request or null. 0 when no callback is registered.
typedef int32_t (*TFakeSdkFire)(int32_t option, int32_t id, const char* symbol, const void* request);
/// Answers received (each OnXxx call is one; at most 100000 are kept, the rest only counted).
typedef int32_t (*TFakeSdkAnswerCount)();
/// Answer i: kind (1 history, 2 real time, 3 snapshot, 4 symbol list, 5 exchange list), request
/// ID, count, flag (history), the 256-byte symbol buffer and the records. Returns the records'
/// size, or -1 for no such answer; bytes are copied up to cap.
typedef int32_t (*TFakeSdkAnswer)(
    int32_t i, int32_t* kind, int32_t* id, int32_t* count, int32_t* flag, char* symbol256, char* bytes, int32_t cap);
/// Starts threads that each fire rounds of every callback kind (names from a ","-separated
/// list), returns at once; StressJoin waits for them and returns the callbacks fired.
typedef void (*TFakeSdkStressStart)(int32_t threads, int32_t rounds, const char* symbols);
typedef int32_t (*TFakeSdkStressRunning)();
typedef int64_t (*TFakeSdkStressJoin)();
}
