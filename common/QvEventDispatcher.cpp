/*
 * Gives the socket manager an event with no socket to wait on. It registers only when
 * WSACreateEvent succeeded and wants no socket events. BeforeEvent clears the event, so each
 * SetSignaled, from any thread, wakes the manager's wait.
 */
#include "common/QvEventDispatcher.h"

#include "common/QvSocketManager.h"

QvEventDispatcher::QvEventDispatcher(QvSocketManager* manager)
    : manager_(manager), event_(WSACreateEvent()) {
  if (event_ != WSA_INVALID_EVENT) manager_->Add(this);
}

QvEventDispatcher::~QvEventDispatcher() {
  // Unregistered before the handle is closed, so the manager no longer holds a closed event.
  if (event_ != WSA_INVALID_EVENT) {
    manager_->Remove(this);
    WSACloseEvent(event_);
  }
}

uint32_t QvEventDispatcher::GetWantedEvents() { return 0; }

void QvEventDispatcher::BeforeEvent(uint32_t) { WSAResetEvent(event_); }

void QvEventDispatcher::HandleEvent(uint32_t, int) {}

WSAEVENT QvEventDispatcher::GetWaitEvent() { return event_; }

SOCKET QvEventDispatcher::GetSocketHandle() { return INVALID_SOCKET; }

bool QvEventDispatcher::DeliverPendingClose() { return false; }

void QvEventDispatcher::SetSignaled() {
  if (event_ != WSA_INVALID_EVENT) WSASetEvent(event_);
}
