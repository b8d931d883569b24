#pragma once
// The socket manager's wake-up: handling its event clears the flag the manager loops on.
#include "common/QvEventDispatcher.h"

class QvSignaler : public QvEventDispatcher {
 public:
  QvSignaler(QvSocketManager* manager, bool* flag);

  void HandleEvent(uint32_t ff, int err) override;

 private:
  bool* flag_;
};
