// Byte order and the conversions between IPv4 addresses and text.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Swapping twice restores the value, so the same helpers convert in both directions.
uint16_t Swap16(uint16_t value) { return static_cast<uint16_t>((value >> 8) | (value << 8)); }

uint32_t Swap32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// The host's byte order is found at run time: the first byte in memory of the value 1 is 1 only on
// a little-endian host.
bool HostIsLittleEndian() {
  const uint16_t probe = 1;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// On a big-endian host the value is already in network order and passes through unchanged.
uint16_t NetworkShort(uint16_t value) { return HostIsLittleEndian() ? Swap16(value) : value; }
uint32_t NetworkLong(uint32_t value) { return HostIsLittleEndian() ? Swap32(value) : value; }

// One part of the classic dotted notation: decimal, octal (leading 0) or hex (leading 0x).
bool ParseClassicPart(const char** cursor, uint32_t* value) {
  const char* p = *cursor;
  int base = 10;
  // For octal the leading 0 is not skipped but read as a digit, so "0" alone parses as zero. For
  // hex both prefix characters are skipped.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  uint64_t result = 0;
  const char* digits = p;
  for (;; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    else break;
    // A digit the base does not allow ends the parse with failure rather than ending the part.
    // "09" fails, and so does "0x1g" at 'g'.
    if (digit >= base) return false;
    result = result * base + digit;
    // The sum is kept in 64 bits so the range check runs before any wrap: "4294967296" fails on
    // its last digit.
    if (result > 0xFFFFFFFFu) return false;
  }
  if (p == digits && base != 8) return false;  // "0x" alone, or no digit at all
  *value = static_cast<uint32_t>(result);
  *cursor = p;
  return true;
}

// a.b.c.d, a.b.c (c 16 bits), a.b (b 24 bits) or a (32 bits); host byte order.
bool ParseClassicAddress(const char* text, uint32_t* address) {
  uint32_t parts[4];
  int count = 0;
  const char* p = text;
  for (;;) {
    // The count check runs before the parse, so a fifth part such as in "1.2.3.4.5" is refused
    // without writing past parts.
    if (count == 4 || !ParseClassicPart(&p, &parts[count])) return false;
    ++count;
    if (*p != '.') break;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0') return false;
  uint32_t result;
  switch (count) {
    case 1:
      result = parts[0];
      break;
    // Example: "10.1" gives parts 10 and 1, so the result is 0x0A000001, the same as 10.0.0.1.
    case 2:
      if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return false;
      result = (parts[0] << 24) | parts[1];
      break;
    case 3:
      // Example: "192.168.257" takes 257 as the low 16 bits, giving 192.168.1.1.
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return false;
      result = (parts[0] << 24) | (parts[1] << 16) | parts[2];
      break;
    default:
      for (int i = 0; i < 4; ++i)
        if (parts[i] > 0xFF) return false;
      result = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
  }
  *address = result;
  return true;
}

// Exactly four decimal parts of 0 to 255; network byte order.
bool ParseDottedDecimal(const char* text, IN_ADDR* address) {
  // Stricter than the classic form: it takes exactly four decimal parts, with no octal, hex or
  // shorthand and nothing trailing. "010" reads as ten.
  unsigned char bytes[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 4) {
      value = value * 10 + (*p++ - '0');
      ++digits;
    }
    // The loop stops after four digits, so "0001" is counted as four digits and refused instead of
    // being read as 1.
    if (digits == 0 || digits > 3 || value > 255) return false;
    bytes[i] = static_cast<unsigned char>(value);
    if (i < 3 && *p++ != '.') return false;
  }
  if (*p != '\0') return false;
  // The bytes are stored in text order, which is network order on any host.
  std::memcpy(&address->S_un.S_addr, bytes, 4);
  return true;
}

std::string DottedText(const void* address) {
  unsigned char bytes[4];
  std::memcpy(bytes, address, 4);
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

}  // namespace

u_short WSAAPI htons(u_short hostshort) { return NetworkShort(hostshort); }
u_short WSAAPI ntohs(u_short netshort) { return NetworkShort(netshort); }
u_long WSAAPI htonl(u_long hostlong) { return NetworkLong(static_cast<uint32_t>(hostlong)); }
u_long WSAAPI ntohl(u_long netlong) { return NetworkLong(static_cast<uint32_t>(netlong)); }

// Null or unparsable text yields INADDR_NONE. The host-order result from the parser is converted
// to network order.
unsigned long WSAAPI inet_addr(const char* cp) {
  uint32_t address;
  if (cp == nullptr || !ParseClassicAddress(cp, &address)) return INADDR_NONE;
  return NetworkLong(address);
}

char* WSAAPI inet_ntoa(struct in_addr in) {
  thread_local char text[16];  // one buffer per thread, as documented
  std::snprintf(text, sizeof(text), "%s", DottedText(&in.S_un.S_addr).c_str());
  return text;
}

// Returns -1 with a thread error for a wrong family or a null pointer. Text that is not four
// dotted decimals returns 0 without setting an error. Success returns 1.
INT WSAAPI inet_pton(INT Family, PCSTR pszAddrString, PVOID pAddrBuf) {
  if (Family != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return -1;
  }
  if (pszAddrString == nullptr || pAddrBuf == nullptr) {
    WSASetLastError(WSAEFAULT);
    return -1;
  }
  IN_ADDR address;
  if (!ParseDottedDecimal(pszAddrString, &address)) return 0;
  std::memcpy(pAddrBuf, &address, sizeof(address));
  return 1;
}

INT WSAAPI InetPtonW(INT Family, PCWSTR pszAddrString, PVOID pAddrBuf) {
  if (pszAddrString == nullptr) return inet_pton(Family, nullptr, pAddrBuf);
  std::string narrow;
  for (PCWSTR p = pszAddrString; *p != L'\0'; ++p)
    narrow.push_back(*p > 0x7F ? '?' : static_cast<char>(*p));  // no address has such a unit
  return inet_pton(Family, narrow.c_str(), pAddrBuf);
}

PCSTR WSAAPI inet_ntop(INT Family, const VOID* pAddr, PSTR pStringBuf, size_t StringBufSize) {
  if (Family != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return nullptr;
  }
  if (pAddr == nullptr || pStringBuf == nullptr) {
    WSASetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string text = DottedText(pAddr);
  if (StringBufSize < text.size() + 1) {
    WSASetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::memcpy(pStringBuf, text.c_str(), text.size() + 1);
  return pStringBuf;
}

PCWSTR WSAAPI InetNtopW(INT Family, const VOID* pAddr, PWSTR pStringBuf, size_t StringBufSize) {
  char narrow[INET_ADDRSTRLEN];
  // The family and pAddr checks, and their errors, come from inet_ntop working into a local
  // buffer. The caller's wide buffer is checked only afterwards.
  if (inet_ntop(Family, pAddr, narrow, sizeof(narrow)) == nullptr) return nullptr;
  size_t length = std::strlen(narrow);
  if (pStringBuf == nullptr || StringBufSize < length + 1) {
    WSASetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The loop runs up to and including length, so the terminator is copied too. Digits and dots
  // widen to the same values.
  for (size_t i = 0; i <= length; ++i) pStringBuf[i] = static_cast<WCHAR>(narrow[i]);
  return pStringBuf;
}
