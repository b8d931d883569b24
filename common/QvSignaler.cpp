/*
 * Clears the caller's flag on any event; a null flag turns events into no-ops.
 */
#include "common/QvSignaler.h"

QvSignaler::QvSignaler(QvSocketManager* manager, bool* flag)
    : QvEventDispatcher(manager), flag_(flag) {}

void QvSignaler::HandleEvent(uint32_t, int) {
  if (flag_ != nullptr) *flag_ = false;
}
