// Captured log lines compared as (level, text) pairs, the form every check of lines uses.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "simhost/control.h"

namespace simhost {

// Lies in simhost, beside LogLine, so that argument-dependent lookup finds it when vectors of
// lines are compared.
inline bool operator==(const LogLine& a, const LogLine& b) {
  return a.level == b.level && a.text == b.text;
}

// GoogleTest finds this by the same lookup and prints a readable pair when a check fails.
inline void PrintTo(const LogLine& line, std::ostream* os) {
  // Indexed by the level's numeric value, so the order must follow the Level enumerators and a new
  // level needs a name here.
  static const char* const kNames[] = {"debug", "info", "error", "debug output"};
  *os << "(" << kNames[static_cast<int>(line.level)] << ", \"" << line.text << "\")";
}

}  // namespace simhost

namespace zarvtest {

using LogLines = std::vector<simhost::LogLine>;

inline simhost::LogLine Debug(std::string text) {
  return {simhost::Level::kDebug, std::move(text)};
}
inline simhost::LogLine Info(std::string text) {
  return {simhost::Level::kInfo, std::move(text)};
}
inline simhost::LogLine Error(std::string text) {
  return {simhost::Level::kError, std::move(text)};
}
inline simhost::LogLine DebugOutput(std::string text) {
  return {simhost::Level::kDebugOutput, std::move(text)};
}

}  // namespace zarvtest
