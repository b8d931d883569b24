#include "AppSetting.h"

std::atomic<AppSetting*> AppSetting::instance_{nullptr};

AppSetting* AppSetting::GetInstance() {
  AppSetting* current = instance_.load();
  if (current) return current;
  // Two first callers at once keep one instance; the other is dropped.
  AppSetting* fresh = new AppSetting();
  if (instance_.compare_exchange_strong(current, fresh)) return fresh;
  delete fresh;
  return current;
}

void AppSetting::DetachInstance() { instance_ = nullptr; }
