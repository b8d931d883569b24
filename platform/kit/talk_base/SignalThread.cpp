#include <talk_base/SignalThread.h>

#include <talk_base/Thread.h>

namespace talk_base {

namespace {

const uint32_t kWorkDone = 0;

}  // namespace

SignalThread::SignalThread()
    : main_(Thread::Current()),
      state_(kInit),
      in_callback_(false),
      destroy_after_callback_(false) {}

SignalThread::~SignalThread() = default;

void SignalThread::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != kInit) return;
  state_ = kRunning;
  worker_ = std::thread(&SignalThread::Work, this);
}

void SignalThread::Destroy(bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (in_callback_) {
    destroy_after_callback_ = true;
    return;
  }
  if (state_ == kRunning) {
    if (!wait) {
      // The worker deletes the object when its work ends.
      state_ = kReleasing;
      worker_.detach();
      return;
    }
    state_ = kStopping;
  }
  lock.unlock();
  JoinAndDelete();
}

void SignalThread::JoinAndDelete() {
  // The worker must be out of the object's virtual operations before the object goes.
  if (worker_.joinable()) worker_.join();
  delete this;
}

bool SignalThread::ContinueWork() {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == kRunning;
}

void SignalThread::Work() {
  DoWork();
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_ == kReleasing) {
    lock.unlock();
    delete this;
    return;
  }
  if (state_ == kRunning) {
    state_ = kComplete;
    main_->Post(this, kWorkDone);
  }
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
