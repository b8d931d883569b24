#pragma once
// Cases of the command channel that hold for any running service, whatever machine it is on.
#include <functional>
#include <string>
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

// The probe's reply, header and body, byte for byte; the second field of a request is not
// looked at.
void ExpectProbeAnsweredByteForByte(const std::string& body);

// A client that connects and sends nothing holds the channel until its 10-second read ends;
// a probe sent meanwhile on a second connection is answered then with probeReply.
// afterConnect runs once both connections are made.
void ExpectSilentClientDroppedAndNextServed(const std::string& probeReply,
                                            const std::function<void()>& afterConnect = {});

// Frames cut short, malformed or nested too deep, each on a connection of its own with the
// client's sending side shut: the service drops each at once, without a reply.
void ExpectMalformedFramesDroppedAtOnce();

// A connect to the command port that does not wait: past the listen backlog a blocking one
// would. The caller closes the descriptor.
int ConnectWithoutWaiting();

}  // namespace e2e
