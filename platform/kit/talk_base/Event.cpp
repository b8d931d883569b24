/*
 * Wraps an event object, whose handle is created in the constructor and closed in the destructor
 * when creation succeeded.
 */
#include <talk_base/Event.h>

namespace talk_base {

Event::Event(bool manual_reset, bool initially_signaled)
    : event_handle_(CreateEventW(nullptr, manual_reset ? TRUE : FALSE,
                                 initially_signaled ? TRUE : FALSE, nullptr)) {}

Event::~Event() {
  if (event_handle_) CloseHandle(event_handle_);
}

void Event::Set() { SetEvent(event_handle_); }

void Event::Reset() { ResetEvent(event_handle_); }

bool Event::Wait(int cms) {
  // A negative cms becomes INFINITE. A timeout or a failed wait returns false.
  const DWORD timeout = cms < 0 ? INFINITE : static_cast<DWORD>(cms);
  return WaitForSingleObject(event_handle_, timeout) == WAIT_OBJECT_0;
}

}  // namespace talk_base
