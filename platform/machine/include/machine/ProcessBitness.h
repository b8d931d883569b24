#pragma once
// Whether a process of the machine runs as a 32-bit program on the 64-bit machine (under
// WOW64): programs started with HALVETOR_32BIT set to "1" do. Such a process sees
// HKEY_LOCAL_MACHINE\SOFTWARE through WOW6432Node unless it asks for the 64-bit view.
namespace machine {

constexpr const char* k32BitVariable = "HALVETOR_32BIT";

bool ProcessIs32Bit();

}  // namespace machine
