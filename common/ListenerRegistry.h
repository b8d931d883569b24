#pragma once
// A process-wide table of listeners by text key; Notify calls every listener of a key.
#include <talk_base/CriticalSection.h>

#include <map>
#include <string>

class ListenerRegistry {
 public:
  class Listener {
   public:
    // Called outside the registry's lock, on the thread that notifies.
    virtual void OnNotify(const std::string& key, int value) = 0;

   protected:
    // The registry never owns a listener.
    ~Listener() = default;
  };

  // Made on first use.
  static ListenerRegistry* GetInstance();

  bool Add(const std::string& key, Listener* listener);
  // Removes the first entry of listener under key.
  void Remove(const std::string& key, Listener* listener);
  // A listener removed during the calls may still be called by this one; remove a listener
  // only where no Notify of its key can be running.
  void Notify(const std::string& key, int value);

 private:
  ListenerRegistry() = default;

  talk_base::CriticalSection crit_;
  std::multimap<std::string, Listener*> listeners_;
};
