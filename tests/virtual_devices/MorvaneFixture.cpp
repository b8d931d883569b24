#include "MorvaneFixture.h"

#include <chrono>
#include <thread>

void EventLog::Callback(int kind, int index, int eventIndex, void* context) {
  EventLog* log = static_cast<EventLog*>(context);
  if (log->blockMs) std::this_thread::sleep_for(std::chrono::milliseconds(log->blockMs));
  std::lock_guard<std::mutex> hold(log->lock);
  log->events.push_back({kind, index, eventIndex, context});
  log->arrived.notify_all();
}

bool EventLog::WaitFor(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock);
  return arrived.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return events.size() >= count; });
}

std::vector<EventLog::Event> EventLog::Events() {
  std::lock_guard<std::mutex> hold(lock);
  return events;
}

void MorvaneFixture::SetUp() {
  DeviceStackFixture::SetUp();
  ASSERT_TRUE(morvane_.Loaded());
}

void MorvaneFixture::TearDown() {
  if (initialised_) morvane_.Free();
  DeviceStackFixture::TearDown();
}
