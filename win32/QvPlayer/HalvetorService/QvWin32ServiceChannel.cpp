// The command channel: one request per connection, and the command handlers.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <talk_base/Event.h>
#include <talk_base/Logging.h>
#include <talk_base/ScopedMessageData.h>
#include <talk_base/Thread.h>

#include <talk_base/CritScope.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "CommandGuard.h"
#include "QvWin32Service.h"
#include "ServiceMessages.h"
#include "common/ClientText.h"
#include "common/CommandFrameHeader.h"
#include "common/CommandMsgKind.h"
#include "common/CommandMsgTranslator.h"
#include "common/QvStream.h"

namespace {

const char kChannelTag[] = "QvWin32Service::OnNewChannel: ";
// Used as the timeout in seconds of each SyncRead, and, times 1000, as the deadline of the whole
// request and of the reply.
const int kReadTimeoutSeconds = 10;
// The whole request, header and body, arrives within the time a silent client is given, and
// the reply is written within as long: a client that trickles or does not read holds the
// listener no longer.
const int32_t kRequestMs = kReadTimeoutSeconds * 1000;
const int32_t kReplyMs = kReadTimeoutSeconds * 1000;
// The largest reply body one frame can announce, because WriteReply narrows the length into a
// 16-bit header field: a text of 65535 bytes is framed, one of 65536 is dropped without a reply.
const uint32_t kMaxBodyLength = 0xFFFF;

// Views, so that a comparison with the name looks at the lengths first.
constexpr std::string_view kCmdSetMetric = "QV_HS_CMD_Routing_SetMetricByGateway";
// HandleCommand compares a parsed name with these exactly, case included. A name that matches none
// makes HandleCommand return false.
constexpr std::string_view kCmdSetNetworkAdapter = "QV_HS_CMD_Set_Network_Adapter";
constexpr std::string_view kCmdEnableSoftAp = "QV_HS_CMD_Enable_SoftAP";
constexpr std::string_view kCmdDisableSoftAp = "QV_HS_CMD_Disable_SoftAP";
constexpr std::string_view kCmdTestUvc = "TestUVC";
constexpr std::string_view kCmdActivateDevice = "UVCActivateDevice";
constexpr std::string_view kCmdActivateMic = "UVCActivateMic";
constexpr std::string_view kCmdActivateSpk = "UVCActivateSpk";
// The key under which the command handlers record their outcome in results.
const char kErrorCode[] = "ErrorCode";

// ErrorCode of the route-metric command.
const int32_t kMetricChanged = 0;
// malloc could not supply the forwarding table of the size GetIpForwardTable asked for.
const int32_t kMetricNoMemory = -1;
const int32_t kMetricBadGateway = -2;  // the gateway text is no dotted-decimal IPv4 address
// GetIpForwardTable returned an error, on the size query or on the fill.
const int32_t kMetricTableFailed = -3;
// No table was fetched, or no row has both the gateway as next hop and the given interface index.
const int32_t kMetricNoRoute = -4;
// SetIpForwardEntry refused the changed row.
const int32_t kMetricRefused = -5;

// ErrorCode of "TestUVC": whether the device library's activation entry point is bound.
const int32_t kDeviceLibraryBound = 200;
const int32_t kDeviceLibraryMissing = 300;

// Releases buffers this file gets from malloc or as returned text: the forwarding table and the
// reply text of BuildCommandMsg.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// True when the key holds a value other than QvObjNil; handlers use it to choose a default for an
// absent argument.
bool IsGiven(QvDictionary& args, const char* key) { return args[key] != QvObjNil; }

}  // namespace

// Makes the stream the one a stop breaks, for as long as it is served.
class QvWin32Service::ServingScope {
 public:
  // Under channelLock_, a service already stopping refuses the stream; otherwise the stream is
  // published so that BreakRequestInProgress can break its wait.
  ServingScope(QvWin32Service* service, QvStream* stream) : service_(service) {
    talk_base::CritScope lock(&service_->channelLock_);
    admitted_ = !service_->channelStopping_;
    if (admitted_) {
      service_->servingStream_ = stream;
    }
  }
  // Only a scope that published the stream clears it, and under the same lock, so a stop never
  // reaches a stream about to be deleted.
  ~ServingScope() {
    talk_base::CritScope lock(&service_->channelLock_);
    if (admitted_) {
      service_->servingStream_ = nullptr;
    }
  }
  bool admitted() const { return admitted_; }

 private:
  QvWin32Service* service_;
  // Fixed at construction; false when the service was already stopping.
  bool admitted_;
};

// channelStopping_ is set first, so any connection arriving afterwards is refused by ServingScope;
// then the wait of the stream being served, if any, is broken. Both happen under channelLock_, so
// the stream cannot be cleared between the check and the call.
void QvWin32Service::BreakRequestInProgress() {
  talk_base::CritScope lock(&channelLock_);
  channelStopping_ = true;
  if (servingStream_) {
    servingStream_->BreakWait();
  }
}

// Takes ownership of the stream and serves one request on it: read one frame, parse it, dispatch
// it, and reply only when the request asks. Any failure returns early, and the stream is deleted
// without a reply.
void QvWin32Service::OnNewChannel(QvStream* stream) {
  std::unique_ptr<QvStream> connection(stream);
  // Destroyed before the stream, so that a stop never breaks a deleted one.
  ServingScope serving(this, stream);
  // A stop is already under way: the connection is closed unserved.
  if (!serving.admitted()) {
    return;
  }
  std::unique_ptr<char[]> body;
  int length = 0;
  if (!ReadRequest(stream, &body, &length)) {
    return;
  }
  std::string name;
  QvDictionary args;
  QvDictionary results;
  bool replyWanted = false;
  // The parse fills name, args and replyWanted from the body; a body that fails to parse gets no
  // reply.
  if (!translator_->ParseCommandMsg(0, body.get(), length, &name, &args, &replyWanted)) {
    LOG(LS_ERROR) << kChannelTag << "Parse Command Msg error!";
    return;
  }
  if (!DispatchGuarded(name, args, results)) {
    return;
  }
  // The handler has run either way; results are sent back only when the request asked for them.
  if (replyWanted) {
    WriteReply(stream, name, results);
  }
}

// HandleCommand runs inside RunCommandGuarded with the channel's log tag. The lambda drops
// HandleCommand's own true or false, so the value returned here is RunCommandGuarded's.
bool QvWin32Service::DispatchGuarded(const std::string& name, QvDictionary& args,
                                     QvDictionary& results) {
  return RunCommandGuarded(kChannelTag, name, [&] { HandleCommand(name, args, results); });
}

// Reads one frame: a fixed-size header, then exactly frame.length body bytes. On success, body
// holds a zero-filled buffer one byte longer than the body; a 12-byte body gets a 13-byte buffer
// whose byte 12 stays zero.
bool QvWin32Service::ReadRequest(QvStream* stream, std::unique_ptr<char[]>* body, int* length) {
  // One deadline set before the header read covers the body read too, so a slow client cannot
  // stretch the request by sending its parts apart.
  stream->SetDeadline(kRequestMs);
  uint8_t header[CommandFrameHeader::kSize] = {};
  size_t read = 0;
  int error = 0;
  talk_base::StreamResult result =
      stream->SyncRead(header, sizeof(header), &read, &error, kReadTimeoutSeconds, 0);
  if (result == talk_base::SR_ERROR) {
    LOG(LS_ERROR) << kChannelTag << "msg received error! Error code:" << error;
    return false;
  }
  // Any result other than success or error, such as a timeout or the end of the stream, is logged
  // as a size or order problem.
  if (result != talk_base::SR_SUCCESS) {
    LOG(LS_ERROR) << "QvWin32Service read packet failed!!! packet size/order issue";
    return false;
  }
  CommandFrameHeader frame = CommandFrameHeader::Read(header);
  // Only request frames are served; a frame of any other type is dropped.
  if (frame.type != CMD_FRAME_REQUEST) {
    LOG(LS_ERROR) << "QvWin32Service cmd type error";
    return false;
  }
  *length = frame.length;
  // One byte more than asked keeps the buffer real for an empty body.
  body->reset(new (std::nothrow) char[*length + 1]());
  // The nothrow allocation yields null rather than throwing, so a length the process cannot hold
  // ends this connection only.
  if (!*body) {
    LOG(LS_ERROR) << kChannelTag << "Command msg - allocate buffer error!";
    return false;
  }
  result = stream->SyncRead(body->get(), *length, &read, &error, kReadTimeoutSeconds, 0);
  if (result != talk_base::SR_SUCCESS) {
    LOG(LS_ERROR) << kChannelTag << "Read Command Msg error!";
    return false;
  }
  return true;
}

void QvWin32Service::WriteReply(QvStream* stream, const std::string& name,
                                const QvDictionary& results) {
  char* text = nullptr;
  // BuildCommandMsg returns the text length and points text at a buffer this function then owns.
  int length = translator_->BuildCommandMsg(CMD_MSG_REPLY, name, results, false, &text);
  // Owned at once, so every return below frees the text.
  std::unique_ptr<char, FreeDeleter> owned(text);
  if (!text || length <= 0) {
    LOG(LS_ERROR) << kChannelTag << " Return command error";
    return;
  }
  if (static_cast<uint32_t>(length) > kMaxBodyLength) {
    // The length field cannot announce it: a wrong length would corrupt the frame.
    LOG(LS_ERROR) << kChannelTag << "Reply of " << length << " bytes is too long to frame";
    return;
  }
  // Header and body are placed in one buffer, so SyncWriteAll sends the frame in a single call. A
  // 40-byte text gives a header announcing 40 and kSize + 40 bytes written.
  std::unique_ptr<uint8_t[]> frame(new uint8_t[CommandFrameHeader::kSize + length]);
  CommandFrameHeader header;
  header.type = CMD_FRAME_REPLY;
  header.length = static_cast<uint16_t>(length);
  header.Write(frame.get());
  // memcpy: std::copy between char and uint8_t copies byte by byte.
  std::memcpy(frame.get() + CommandFrameHeader::kSize, text, static_cast<size_t>(length));
  size_t written = 0;
  int error = 0;
  // A fresh deadline, since reading the request and running the handler may have used up most of
  // the first one.
  stream->SetDeadline(kReplyMs);
  if (stream->SyncWriteAll(frame.get(), CommandFrameHeader::kSize + length, &written, &error) !=
      talk_base::SR_SUCCESS) {
    LOG(LS_ERROR) << kChannelTag << " Return command error";
  }
}

// Dispatches on the command name; each matching branch writes its outcome into results. For an
// unknown name it returns false and leaves results untouched. TestUVC answers 200 when the
// activation export is bound and 300 when it is not.
bool QvWin32Service::HandleCommand(const std::string& name, QvDictionary& args,
                                   QvDictionary& results) {
  if (name == kCmdSetMetric) {
    SetMetricCommand(args, results);
  } else if (name == kCmdSetNetworkAdapter) {
    SetNetworkAdapterCommand(args, results);
  } else if (name == kCmdEnableSoftAp) {
    EnableSoftApCommand(args, results);
  } else if (name == kCmdDisableSoftAp) {
    DisableSoftApCommand();
  } else if (name == kCmdTestUvc) {
    int32_t probe = IsActivateDeviceBound() ? kDeviceLibraryBound : kDeviceLibraryMissing;
    results.insert_or_assign(kErrorCode, QvObj(probe));
  } else if (name == kCmdActivateDevice) {
    UVCActivateDevice(args, results);
  } else if (name == kCmdActivateMic) {
    UVCActivateMicSpk(kMicrophoneDevice, args, results);
  } else if (name == kCmdActivateSpk) {
    UVCActivateMicSpk(kSpeakerDevice, args, results);
  } else {
    return false;
  }
  return true;
}

void QvWin32Service::SetMetricCommand(QvDictionary& args, QvDictionary& results) {
  std::string gateway = IsGiven(args, "GatewayIP") ? args["GatewayIP"].GetString() : "0.0.0.0";
  int32_t ifIndex = IsGiven(args, "IFIndex") ? args["IFIndex"].ToInt32() : 0;
  uint32_t metric = IsGiven(args, "Metric") ? args["Metric"].ToUInt32() : 0;
  results[kErrorCode] = QvObj(SetMetricByGateway(gateway, ifIndex, metric));
}

// Runs the enabling on the service thread and blocks this connection until that thread signals
// done. result and done live on this stack, and the wait keeps them alive while the service thread
// writes them. result starts at -1, so the reply carries -1 if the service thread leaves it
// unwritten.
void QvWin32Service::EnableSoftApCommand(QvDictionary& args, QvDictionary& results) {
  QvObj ssid = args["QV_HS_CMD_Set_SoftAP_SSID"];
  QvObj passPhrase = args["QV_HS_CMD_Set_SoftAP_PWD"];
  int32_t result = -1;
  talk_base::Event done(false, false);
  PostToServiceThread(MSG_ENABLE_SOFTAP, 0,
                      new talk_base::ScopedMessageData<MessageArg4>(
                          new MessageArg4{ssid, passPhrase, &result, &done}));
  done.Wait(talk_base::kForever);
  LOG(LS_INFO) << "QvWin32Service::HandleCommand: "
               << (result != 0 ? "result is true" : "result is false");
  results[kErrorCode] = QvObj(result);
}

// Follows the same post-and-wait pattern as the enabling. The bool result is not copied into
// results, so the reply holds no ErrorCode.
void QvWin32Service::DisableSoftApCommand() {
  bool result = false;
  talk_base::Event done(false, false);
  PostToServiceThread(MSG_DISABLE_SOFTAP, 0,
                      new talk_base::ScopedMessageData<MessageArg2>(new MessageArg2{&result, &done}));
  done.Wait(talk_base::kForever);
}

// Finds the first IPv4 forwarding row whose next hop is the gateway and whose interface index is
// ifIndex, and rewrites its first metric. It returns one of the kMetric codes.
int32_t QvWin32Service::SetMetricByGateway(const std::string& gatewayIp, int32_t ifIndex,
                                           uint32_t metric) {
  IN_ADDR gateway = {};
  // inet_pton returns 1 only for valid dotted-decimal text; it returns 0 for other text.
  if (inet_pton(AF_INET, gatewayIp.c_str(), &gateway) != 1) {
    LOG(LS_ERROR) << "Gateway is not an IPv4 address: " << ClientText(gatewayIp);
    return kMetricBadGateway;
  }

  ULONG size = 0;
  std::unique_ptr<MIB_IPFORWARDTABLE, FreeDeleter> table;
  // The first call passes no buffer to learn the size. ERROR_INSUFFICIENT_BUFFER comes back with
  // size set, and the second call fills a malloc'd table of that size.
  DWORD status = GetIpForwardTable(nullptr, &size, FALSE);
  if (status == ERROR_INSUFFICIENT_BUFFER) {
    table.reset(static_cast<MIB_IPFORWARDTABLE*>(std::malloc(size)));
    if (!table) {
      LOG(LS_ERROR) << "Unable to allocate memory for the IPFORWARDTALE";
      return kMetricNoMemory;
    }
    status = GetIpForwardTable(table.get(), &size, FALSE);
  }
  if (status != NO_ERROR) {
    LOG(LS_ERROR) << "getIpForwardTable failed.";
    return kMetricTableFailed;
  }
  // Reached only when the first call succeeded without a buffer, so there is no table to search.
  if (!table) {
    return kMetricNoRoute;
  }

  const MIB_IPFORWARDROW* match = nullptr;
  for (DWORD i = 0; i < table->dwNumEntries && !match; ++i) {
    const MIB_IPFORWARDROW& row = table->table[i];
    // Both addresses are compared as stored, in network byte order, since inet_pton writes S_addr
    // the same way the table holds dwForwardNextHop.
    if (row.dwForwardNextHop == gateway.S_un.S_addr &&
        row.dwForwardIfIndex == static_cast<DWORD>(ifIndex)) {
      match = &row;
    }
  }
  if (!match) {
    return kMetricNoRoute;
  }

  // The copy keeps every other field of the matched row, so the entry passed to SetIpForwardEntry
  // still names the same route, with only the metric changed.
  MIB_IPFORWARDROW changed = *match;
  changed.dwForwardMetric1 = metric;
  status = SetIpForwardEntry(&changed);
  if (status == NO_ERROR) {
    LOG(LS_INFO) << "Gateway changed successfully";
    return kMetricChanged;
  }
  if (status == ERROR_INVALID_PARAMETER) {
    LOG(LS_ERROR) << "SetIpForwardEntry - Invalid parameter.";
  } else {
    LOG(LS_ERROR) << "SetIpForwardEntry failed. Error:" << status;
  }
  return kMetricRefused;
}
