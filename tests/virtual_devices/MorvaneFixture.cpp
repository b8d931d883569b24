/*
 * Keeps test-side state for Morvane tests: a device-event log that library callbacks fill and
 * tests wait on, a fake camera filter, and fixture setup and teardown. The callback counts its
 * start, can sleep, then appends the event. Both steps happen under the mutex and wake the
 * condition variable, so WaitForStart can see a callback that has begun but not yet recorded. The
 * fixture insists the library loaded, and frees it only after the test called Init through the
 * fixture.
 */
#include "MorvaneFixture.h"

#include <chrono>
#include <thread>

// The context must be the EventLog given to ActivateDevice along with this function.
void EventLog::Callback(int kind, int index, int eventIndex, void* context) {
  EventLog* log = static_cast<EventLog*>(context);
  {
    std::lock_guard<std::mutex> hold(log->lock);
    ++log->started;
    log->arrived.notify_all();
  }
  // The sleep runs outside the lock, so waiters and Events() are not blocked while a callback is
  // held.
  if (log->blockMs) std::this_thread::sleep_for(std::chrono::milliseconds(log->blockMs));
  std::lock_guard<std::mutex> hold(log->lock);
  log->events.push_back({kind, index, eventIndex, context});
  log->arrived.notify_all();
}

bool EventLog::WaitFor(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock);
  // The predicate guards against spurious wake-ups and returns at once when enough events are
  // already logged.
  return arrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return events.size() >= count; });
}

bool EventLog::WaitForStart(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock);
  return arrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return started >= count; });
}

std::vector<EventLog::Event> EventLog::Events() {
  std::lock_guard<std::mutex> hold(lock);
  // Returns a copy made under the lock, so callers can read it while callbacks keep appending.
  return events;
}

machine::VideoInputDevice ForeignCameraFilter(bool bindable, bool propertySet) {
  machine::VideoInputDevice device;
  device.displayName = "@device:pnp:\\\\?\\vbus#vcam#1&2a&0&101#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\"
                       "{829255ef-ab1d-438f-a079-ed76d5ebe347}";
  device.friendlyName = "Foreign";
  device.bindable = bindable;
  device.propertySet = propertySet;
  return device;
}

void MorvaneFixture::SetUp() {
  DeviceStackFixture::SetUp();
  // A missing DLL or export fails here, before any test calls a null pointer.
  ASSERT_TRUE(morvane_.Loaded());
}

void MorvaneFixture::TearDown() {
  // The library is freed before the base fixture's teardown runs.
  if (initialised_) morvane_.Free();
  DeviceStackFixture::TearDown();
}
