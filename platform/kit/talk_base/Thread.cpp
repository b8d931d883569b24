#include <talk_base/Thread.h>

#include <talk_base/ThreadManager.h>
#include <talk_base/TimeUtils.h>

#include <cinttypes>
#include <cstdio>

namespace talk_base {

Thread::Thread(SocketServer* ss) : MessageQueue(ss) {}

Thread::~Thread() { Stop(); }

Thread* Thread::Current() { return ThreadManager::CurrentThread(); }

bool Thread::SetName(const std::string& name, const void* obj) {
  if (thread_.joinable()) return false;
  name_ = name;
  if (obj) {
    char address[32];
    std::snprintf(address, sizeof(address), " 0x%" PRIxPTR, reinterpret_cast<uintptr_t>(obj));
    name_ += address;
  }
  return true;
}

bool Thread::Start() {
  if (thread_.joinable()) return false;
  thread_ = std::thread([this] {
    ThreadManager::SetCurrent(this);
    Run();
    ThreadManager::SetCurrent(nullptr);
  });
  return true;
}

void Thread::Stop() {
  Quit();
  Join();
}

void Thread::Run() { ProcessMessages(kForever); }

bool Thread::ProcessMessages(int cms) {
  const int64_t end = TimeMillis() + cms;
  int cmsNext = cms;
  while (true) {
    Message msg;
    if (!Get(&msg, cmsNext)) return !IsQuitting();
    Dispatch(&msg);
    if (cms != kForever) {
      const int64_t left = end - TimeMillis();
      if (left < 0) return true;
      cmsNext = static_cast<int>(left);
    }
  }
}

void Thread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace talk_base
