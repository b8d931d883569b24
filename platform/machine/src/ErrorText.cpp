/*
 * Maps numeric error codes to fixed English message texts, and gives no text for any code that is
 * not in the table.
 */
#include <machine/ErrorText.h>

#include <map>

namespace machine {

std::optional<std::string> ErrorText(uint32_t code) {
  // The table is built once on first use and only read afterwards: code 5 gives "Access is
  // denied.", while a code left out of the table, such as 4, gives nullopt.
  static const std::map<uint32_t, const char*> kTexts = {
      {0, "The operation completed successfully."},
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {5, "Access is denied."},
      {6, "The handle is invalid."},
      {13, "The data is invalid."},
      {19, "The media is write protected."},
      {21, "The device is not ready."},
      {29, "The system cannot write to the specified device."},
      {30, "The system cannot read from the specified device."},
      {31, "A device attached to the system is not functioning."},
      {50, "The request is not supported."},
      {87, "The parameter is incorrect."},
      {112, "There is not enough space on the disk."},
      {122, "The data area passed to a system call is too small."},
      {123, "The filename, directory name, or volume label syntax is incorrect."},
      {161, "The specified path is invalid."},
      {183, "Cannot create a file when that file already exists."},
      {433, "A device which does not exist was specified."},
      {998, "Invalid access to memory location."},
      {1009, "The configuration registry database is corrupt."},
      {1021, "Cannot create a stable subkey under a volatile parent key."},
      {1052, "The requested control is not valid for this service."},
      {1053, "The service did not respond to the start or control request in a timely fashion."},
      {1056, "An instance of the service is already running."},
      {1058, "The service cannot be started, either because it is disabled or because it has no enabled devices "
             "associated with it."},
      {1060, "The specified service does not exist as an installed service."},
      {1061, "The service cannot accept control messages at this time."},
      {1062, "The service has not been started."},
      {1072, "The specified service has been marked for deletion."},
      {1073, "The specified service already exists."},
      {1078, "The name is already in use as either a service name or a service display name."},
      {1167, "The device is not connected."},
      {1168, "Element not found."},
      {1392, "The file or directory is corrupted and unreadable."},
  };
  auto found = kTexts.find(code);
  if (found == kTexts.end()) return std::nullopt;
  // Copies the text into a string the caller owns.
  return std::string(found->second);
}

}  // namespace machine
