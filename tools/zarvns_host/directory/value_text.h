// The text a string value may hold, whatever source gives it.
#pragma once

#include <optional>
#include <string>

namespace zhost {

// Why a value cannot be stored as a string value (it is not UTF-8, or it holds
// a NUL byte), or nothing when it can.
std::optional<std::string> TextProblem(const std::string& value);

}  // namespace zhost
