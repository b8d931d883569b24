#pragma once
// Morvane.dll loaded by name on a machine of its own with the simulated device stack.
#include <condition_variable>
#include <mutex>
#include <vector>

#include "DeviceStackFixture.h"
#include "MorvaneLibrary.h"

// Collects the device events a callback receives.
struct EventLog {
  struct Event {
    int kind, index, eventIndex;
    void* context;
  };

  static void Callback(int kind, int index, int eventIndex, void* context);
  // Waits until count events arrived; false after the time-out.
  bool WaitFor(size_t count, int timeoutMs);
  // Waits until count callbacks began, blocking or not.
  bool WaitForStart(size_t count, int timeoutMs);
  std::vector<Event> Events();

  std::mutex lock;
  std::condition_variable arrived;
  std::vector<Event> events;
  size_t started = 0;
  int blockMs = 0;  // how long each callback takes
};

// A filter that is found under serial 101 but is none of the virtual cameras; DirectShow lists
// it before them.
machine::VideoInputDevice ForeignCameraFilter(bool bindable, bool propertySet);

class MorvaneFixture : public DeviceStackFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Frees the library (every device unplugged) when a test left it initialised.
  bool initialised_ = false;
  int Init(int base) {
    initialised_ = true;
    return morvane_.Init(base);
  }

  MorvaneLibrary morvane_;
};
