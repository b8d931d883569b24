#pragma once
// The system's text of a Windows error code, as FormatMessage gives it (without its line end),
// for the codes the machine, the API layer and the tools report.
#include <cstdint>
#include <optional>
#include <string>

namespace machine {

std::optional<std::string> ErrorText(uint32_t code);

}  // namespace machine
