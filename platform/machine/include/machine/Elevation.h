#pragma once
// Whether a process of the machine runs elevated (with the administrators' rights). Programs
// started from a console are elevated unless HALVETOR_ELEVATED is "0", as a user's
// non-elevated console; services always run elevated.
namespace machine {

constexpr const char* kElevatedVariable = "HALVETOR_ELEVATED";

bool ProcessIsElevated();
// The same for another process of the machine, from the environment it was started with.
bool ProcessIsElevated(int pid);

}  // namespace machine
