#pragma once
// The machine console: Windows' own commands (reg, sc, route, netsh, query session, ver,
// type ...) over the simulated machine of HALVETOR_MACHINE or the embedded default. Each
// command prints what its Windows namesake prints, as closely as is useful, and returns the
// process exit code; a refused command changes nothing.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace console {

using Args = std::vector<std::string>;

// Letter case does not matter in Windows' switches and names.
bool Same(const std::string& a, const std::string& b);
std::string Upper(std::string text);
// "/v", "-v" and "/V" are one switch.
bool IsSwitch(const std::string& arg, const char* name);
// The text of a Windows error code, as FormatMessage gives it.
std::string ErrorText(uint32_t code);
// Codes that say a store of the machine cannot be read or written (damaged, read-only, full).
bool IsStoreFailure(uint32_t code);
// ErrorText, naming the machine's directory when a store failed.
std::string FailureText(uint32_t code);
// A decimal or 0x-prefixed number; false for anything else.
bool ParseNumber(const std::string& text, uint32_t* value);

int Reg(const Args& args, std::ostream& out, std::ostream& err);
int Sc(const Args& args, std::ostream& out, std::ostream& err);
int Route(const Args& args, std::ostream& out, std::ostream& err);
int QuerySession(const Args& args, std::ostream& out, std::ostream& err);
int Logon(const Args& args, std::ostream& out, std::ostream& err);
int Logoff(const Args& args, std::ostream& out, std::ostream& err);
int Netsh(const Args& args, std::ostream& out, std::ostream& err);
int Ver(const Args& args, std::ostream& out, std::ostream& err);
int SystemInfo(const Args& args, std::ostream& out, std::ostream& err);
int Type(const Args& args, std::ostream& out, std::ostream& err);
int PnpUtil(const Args& args, std::ostream& out, std::ostream& err);
int Tasklist(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace console
