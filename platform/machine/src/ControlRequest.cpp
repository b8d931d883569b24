/*
 * Frames a control request as little-endian 32-bit words and length-prefixed bytes, and reads it
 * back from a stream socket. Encode writes the magic, the service length and service, the control,
 * the event type, then the data length and data. ReadFrom checks the magic and reads the same
 * fields in the same order. ReadAll and WriteAll loop over short transfers so each field moves
 * whole.
 */
#include <machine/ControlRequest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace machine {
namespace {

constexpr uint32_t kMagic = 0x4D435348;  // "HSCM"
// This caps both the service name and the event data, so a bad length field cannot force a huge
// allocation.
constexpr uint32_t kLargestField = 1 << 20;

}  // namespace

void ControlRequest::PutU32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

uint32_t ControlRequest::GetU32(const uint8_t* b) {
  // The top byte is widened before the shift, because b[3] promoted to int and shifted by 24 could
  // run into the sign bit.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

std::string ControlRequest::Encode() const {
  std::string out;
  PutU32(out, kMagic);
  PutU32(out, static_cast<uint32_t>(service.size()));
  out += service;
  PutU32(out, control);
  PutU32(out, eventType);
  PutU32(out, static_cast<uint32_t>(eventData.size()));
  out.append(eventData.begin(), eventData.end());
  return out;
}

bool ControlRequest::WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size) {
    // With MSG_NOSIGNAL, writing to a closed peer fails with an error instead of raising SIGPIPE.
    ssize_t put = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool ControlRequest::ReadAll(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size) {
    ssize_t got = ::recv(fd, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    // A return of zero means the peer closed before the field was complete, and that fails the
    // read just like an error.
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool ControlRequest::ReadFrom(int fd, ControlRequest* request) {
  uint8_t head[8];
  if (!ReadAll(fd, head, 8) || GetU32(head) != kMagic) return false;
  uint32_t nameLength = GetU32(head + 4);
  // The length is checked before the string is sized, so a rejected header allocates nothing.
  if (nameLength > kLargestField) return false;
  request->service.assign(nameLength, '\0');
  uint8_t fields[12];
  if (!ReadAll(fd, &request->service[0], nameLength) || !ReadAll(fd, fields, 12)) return false;
  request->control = GetU32(fields);
  request->eventType = GetU32(fields + 4);
  uint32_t dataLength = GetU32(fields + 8);
  if (dataLength > kLargestField) return false;
  request->eventData.assign(dataLength, 0);
  return ReadAll(fd, request->eventData.data(), dataLength);
}

}  // namespace machine
