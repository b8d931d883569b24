#pragma once
// The process-wide application settings. The monitor control stays off: nothing turns it on,
// so the monitor program is neither started nor closed.
#include <atomic>

class AppSetting {
 public:
  // The one instance, made by the first call and never destroyed.
  static AppSetting* GetInstance();
  // Forgets the instance without destroying it.
  static void DetachInstance();
  virtual ~AppSetting() = default;

  bool IsMonitorControlEnabled() const { return monitorControlEnabled_; }
  void Init() { monitorControlEnabled_ = false; }

 private:
  AppSetting() { Init(); }

  static std::atomic<AppSetting*> instance_;
  bool monitorControlEnabled_;
};
