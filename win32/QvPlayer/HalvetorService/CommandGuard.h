#pragma once
// Runs a command handler so that nothing it throws ends the listener thread: a handler that
// throws ends its request without a reply, logged, and the listener goes on serving.
#include <talk_base/Logging.h>

#include <exception>
#include <string>

#include "common/ClientText.h"
#include "common/NumBaseException.h"

// True when the handler returned; false, logged, when it threw.
template <class Handler>
bool RunCommandGuarded(const char* tag, const std::string& name, Handler&& handler) {
  try {
    handler();
    return true;
  } catch (const NumBaseException&) {
    // The conversion has logged the mismatch.
    LOG(LS_ERROR) << tag << "Command argument of wrong type, no reply";
  } catch (const std::exception& e) {
    LOG(LS_ERROR) << tag << "Command " << ClientText(name) << " failed: " << ClientText(e.what())
                  << ", no reply";
  } catch (...) {
    LOG(LS_ERROR) << tag << "Command " << ClientText(name) << " failed, no reply";
  }
  return false;
}
