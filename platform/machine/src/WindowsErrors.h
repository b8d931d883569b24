/*
 * Windows system error codes, given names in machine::error so that callers can compare against
 * them and return them as plain numbers.
 */
#pragma once
// The Windows error codes that the machine's parts return, so that the API layer above
// passes them on unchanged.
#include <cstdint>

namespace machine {
namespace error {

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kInvalidData = 13;
constexpr uint32_t kWriteProtect = 19;
constexpr uint32_t kWriteFault = 29;
constexpr uint32_t kReadFault = 30;
constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kDiskFull = 112;
constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kBadPathname = 161;
constexpr uint32_t kBadExeFormat = 193;
// Codes 1009 to 1021 are the registry's: a damaged hive, a key deleted while open, and a stable
// key created below a volatile one.
constexpr uint32_t kBadDb = 1009;
constexpr uint32_t kKeyDeleted = 1018;
constexpr uint32_t kChildMustBeVolatile = 1021;
// Codes 1052 to 1078 are those the service control manager returns for service control, start and
// deletion.
constexpr uint32_t kInvalidServiceControl = 1052;
constexpr uint32_t kRequestTimeout = 1053;
constexpr uint32_t kAlreadyRunning = 1056;
constexpr uint32_t kServiceDisabled = 1058;
constexpr uint32_t kDoesNotExist = 1060;
constexpr uint32_t kCannotAcceptControl = 1061;
constexpr uint32_t kNotActive = 1062;
constexpr uint32_t kProcessAborted = 1067;
constexpr uint32_t kMarkedForDelete = 1072;
constexpr uint32_t kServiceExists = 1073;
constexpr uint32_t kNeverStarted = 1077;
constexpr uint32_t kDuplicateName = 1078;
constexpr uint32_t kFileCorrupt = 1392;

}  // namespace error
}  // namespace machine
