#include <talk_base/SignalThread.h>

#include <talk_base/CritScope.h>
#include <talk_base/Thread.h>

namespace talk_base {

namespace {

const uint32_t kWorkDone = 0;

}  // namespace

SignalThread::SignalThread()
    : main_(Thread::Current()),
      worker_(nullptr),
      state_(kInit),
      in_callback_(false),
      destroy_after_callback_(false) {}

SignalThread::~SignalThread() = default;

void SignalThread::Start() {
  CritScope lock(&cs_);
  if (state_ != kInit) return;
  // Under the lock, so that the worker finds the state running when it first looks.
  worker_ = CreateThread(nullptr, 0, &SignalThread::WorkerProc, this, 0, nullptr);
  if (worker_) state_ = kRunning;
}

void SignalThread::Destroy(bool wait) {
  {
    CritScope lock(&cs_);
    if (in_callback_) {
      destroy_after_callback_ = true;
      return;
    }
    if (state_ == kRunning) {
      if (!wait) {
        // The worker deletes the object when its work ends.
        state_ = kReleasing;
        CloseHandle(worker_);
        worker_ = nullptr;
        return;
      }
      state_ = kStopping;
    }
  }
  JoinAndDelete();
}

void SignalThread::JoinAndDelete() {
  // The worker must be out of the object's virtual operations before the object goes.
  if (worker_) {
    WaitForSingleObject(worker_, INFINITE);
    CloseHandle(worker_);
  }
  delete this;
}

bool SignalThread::ContinueWork() {
  CritScope lock(&cs_);
  return state_ == kRunning;
}

DWORD WINAPI SignalThread::WorkerProc(LPVOID pv) {
  static_cast<SignalThread*>(pv)->Work();
  return 0;
}

void SignalThread::Work() {
  DoWork();
  bool released;
  {
    CritScope lock(&cs_);
    released = state_ == kReleasing;
    if (state_ == kRunning) {
      state_ = kComplete;
      main_->Post(this, kWorkDone);
    }
  }
  if (released) delete this;
}

void SignalThread::OnMessage(Message* msg) {
  if (msg->message_id != kWorkDone) return;
  in_callback_ = true;
  OnWorkDone();
  SignalWorkDone(this);
  in_callback_ = false;
  if (destroy_after_callback_) JoinAndDelete();
}

}  // namespace talk_base
