#pragma once
// Linux errno values as the Winsock error codes that Windows reports for the same cause.
namespace winapi {

int WinsockErrorFromErrno(int error_number);

}  // namespace winapi
