#pragma once
// A thread with a message queue. Run, the thread's body, processes messages until the queue
// quits; while no message is due the thread waits in its socket server, which dispatches the
// server's socket events on this thread.
#include <windows.h>

#include <talk_base/MessageQueue.h>

#include <string>

namespace talk_base {

class Thread : public MessageQueue {
 public:
  explicit Thread(SocketServer* ss = nullptr);
  // Stops the thread when it runs. A class that overrides Run must stop it in its own
  // destructor, before its part of the object goes.
  ~Thread() override;

  // The calling thread's object; see ThreadManager.
  static Thread* Current();

  // Only before Start. With obj, its address is appended to the name.
  bool SetName(const std::string& name, const void* obj = nullptr);
  const std::string& name() const { return name_; }

  // Runs Run on a new thread. False when it already runs or no thread could be made.
  bool Start();
  // Makes the queue quit, wakes the socket server and waits until Run has returned.
  virtual void Stop();
  // The thread's body: processes messages until the queue quits.
  virtual void Run();

  // Gets and dispatches messages for cms milliseconds (kForever: until the queue quits).
  // False when it ended because the queue quits.
  bool ProcessMessages(int cms);

  // Waits until the started thread has ended; does nothing on the thread itself.
  void Join();

  bool IsCurrent() const { return Current() == this; }

 private:
  static DWORD WINAPI PreRun(LPVOID pv);

  std::string name_;
  // The started thread until it is joined; null otherwise.
  HANDLE thread_;
  DWORD thread_id_;
};

}  // namespace talk_base
