#pragma once
// Waiting in a test: the event loop of the test's thread runs until a
// condition holds. The default time is generous, so a busy machine running
// sanitizer builds in parallel does not fail a test that would pass; a test
// that expects a condition never to hold passes its own, short time.
#include <functional>

namespace testcommon {

inline constexpr int kWaitMs = 15000;

// Runs the event loop until pred holds or `ms` pass; whether it held.
bool waitFor(const std::function<bool()> &pred, int ms = kWaitMs);

// Delivers the events posted so far and those their handlers post in turn,
// without waiting for timers that are not due yet.
void processPendingEvents();

} // namespace testcommon
