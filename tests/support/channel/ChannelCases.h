#pragma once
// Cases of the command channel that hold for any running service, whatever machine it is on.
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The probe's reply while the service has no device library.
extern const char kTestUvcReplyWithoutLibrary[];

// A frame the service answers with nothing, and the log line it leaves (null: the request
// runs, only its reply is left out).
struct RefusedFrame {
  const char* label;
  std::string frame;
  const char* logLine;
};
std::vector<RefusedFrame> RefusedFrames();

// Frames cut short, malformed or nested too deep: with the client's sending side shut, the
// service drops each at once.
std::vector<std::pair<const char*, std::string>> MalformedFrames();

// A connect to the command port that does not wait: past the listen backlog a blocking one
// would. The caller closes the descriptor.
int ConnectWithoutWaiting();

}  // namespace e2e
