/*
 * Keeps one registry made on first use, whose multimap is guarded by crit_ and may hold the same
 * listener under a key more than once; Add never fails, Remove takes out a single matching entry,
 * and Notify calls a key's listeners in the order they were added.
 */
#include "common/ListenerRegistry.h"

#include <talk_base/CritScope.h>

#include <vector>

ListenerRegistry* ListenerRegistry::GetInstance() {
  static ListenerRegistry registry;
  return &registry;
}

bool ListenerRegistry::Add(const std::string& key, Listener* listener) {
  talk_base::CritScope lock(&crit_);
  listeners_.emplace(key, listener);
  return true;
}

void ListenerRegistry::Remove(const std::string& key, Listener* listener) {
  talk_base::CritScope lock(&crit_);
  auto range = listeners_.equal_range(key);
  // A listener added twice needs two Removes; an absent one is ignored.
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == listener) {
      listeners_.erase(it);
      return;
    }
  }
}

void ListenerRegistry::Notify(const std::string& key, int value) {
  std::vector<Listener*> targets;
  {
    talk_base::CritScope lock(&crit_);
    auto range = listeners_.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
      targets.push_back(it->second);
    }
  }
  // Outside the lock, so that a listener may add or remove listeners.
  for (Listener* listener : targets) {
    listener->OnNotify(key, value);
  }
}
