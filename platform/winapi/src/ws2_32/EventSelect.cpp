// The event-select model: Winsock events, WSAEventSelect, WSAEnumNetworkEvents and the wait.
#include <winsock2.h>

#include "shared/EventObject.h"
#include "ws2_32/SocketObject.h"
#include "ws2_32/SocketWatcher.h"
#include "ws2_32/WinsockApi.h"

// Masks and iErrorCode indexes pass between the Winsock structures and SocketObject without
// translation; if the bit numbers ever diverge, the build fails here.
static_assert(FD_READ_BIT == winapi::kReadBit && FD_WRITE_BIT == winapi::kWriteBit &&
                  FD_OOB_BIT == winapi::kOobBit && FD_ACCEPT_BIT == winapi::kAcceptBit &&
                  FD_CONNECT_BIT == winapi::kConnectBit && FD_CLOSE_BIT == winapi::kCloseBit &&
                  FD_MAX_EVENTS == winapi::kMaxEventBits,
              "network event bits match the socket object's");

WSAEVENT WSAAPI WSACreateEvent() {
  // The event is manual-reset, starts unsignaled and has no name. A null result is reported as
  // WSA_NOT_ENOUGH_MEMORY.
  WSAEVENT event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == WSA_INVALID_EVENT) WSASetLastError(WSA_NOT_ENOUGH_MEMORY);
  return event;
}

BOOL WSAAPI WSACloseEvent(WSAEVENT hEvent) {
  // Only a handle that is an EventObject is removed. Any other handle, including an unknown one,
  // fails with WSA_INVALID_HANDLE.
  if (!winapi::RemoveHandleAs<winapi::EventObject>(hEvent)) {
    WSASetLastError(WSA_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WSAAPI WSASetEvent(WSAEVENT hEvent) { return SetEvent(hEvent); }

BOOL WSAAPI WSAResetEvent(WSAEVENT hEvent) { return ResetEvent(hEvent); }

int WSAAPI WSAEventSelect(SOCKET s, WSAEVENT hEventObject, long lNetworkEvents) {
  auto object = winapi::LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  std::shared_ptr<winapi::EventObject> event;
  // A zero mask cancels the selection, so the event handle is not looked up and may be anything;
  // Select then receives a null event.
  if (lNetworkEvents != 0) {
    event = winapi::LookupHandleAs<winapi::EventObject>(hEventObject);
    if (!event) {
      WSASetLastError(WSAEINVAL);
      return SOCKET_ERROR;
    }
  }
  int error = object->Select(std::move(event), lNetworkEvents);
  // The last error is written on success too, with 0.
  WSASetLastError(error);
  return error == 0 ? 0 : SOCKET_ERROR;
}

int WSAAPI WSAEnumNetworkEvents(SOCKET s, WSAEVENT hEventObject,
                                LPWSANETWORKEVENTS lpNetworkEvents) {
  auto object = winapi::LookupSocket(s);
  if (!object) return SOCKET_ERROR;
  if (lpNetworkEvents == nullptr) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  std::shared_ptr<winapi::EventObject> event;
  if (hEventObject != nullptr) {
    event = winapi::LookupHandleAs<winapi::EventObject>(hEventObject);
    if (!event) {
      WSASetLastError(WSAEINVAL);
      return SOCKET_ERROR;
    }
  }
  // Readiness that arrived counts; only a socket whose watch has not reported can have any.
  if (object->MayHaveUncollectedReport()) winapi::SocketWatcher::Instance().Collect();
  winapi::NetworkEventRecord record;
  // Taking the record clears it under the socket's mutex and resets the event if one was given, so
  // a report is handed out once.
  object->TakeNetworkEvents(event.get(), &record);
  lpNetworkEvents->lNetworkEvents = record.events;
  // Only the reported events' codes are written; the others keep what the caller had.
  for (int i = 0; i < FD_MAX_EVENTS; ++i)
    if (record.events & (1L << i)) lpNetworkEvents->iErrorCode[i] = record.errors[i];
  WSASetLastError(0);
  return 0;
}

// WaitForMultipleObjects results map directly onto the WSA_WAIT results, because WSA_WAIT_EVENT_0
// and WSA_WAIT_TIMEOUT share their values with WAIT_OBJECT_0 and WAIT_TIMEOUT.
DWORD WSAAPI WSAWaitForMultipleEvents(DWORD cEvents, const WSAEVENT* lphEvents, BOOL fWaitAll,
                                      DWORD dwTimeout, BOOL) {
  // Nothing queues completion routines, so an alertable wait is an ordinary one.
  return WaitForMultipleObjects(cEvents, lphEvents, fWaitAll, dwTimeout);
}
