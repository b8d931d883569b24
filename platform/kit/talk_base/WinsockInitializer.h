#pragma once
// Starts Winsock for the process's lifetime. The kit holds one instance, made before main, so
// that Winsock runs before any socket exists.
namespace talk_base {

class WinsockInitializer {
 public:
  WinsockInitializer();
  ~WinsockInitializer();
  WinsockInitializer(const WinsockInitializer&) = delete;
  WinsockInitializer& operator=(const WinsockInitializer&) = delete;

  // 0, or the error of WSAStartup.
  int error() const { return err_; }

 private:
  int err_;
};

}  // namespace talk_base
