// Reading the change sequence numbers (CSNs) of sync cookies and entries.
#include "sync/cookie.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace zhost {

std::optional<std::chrono::system_clock::time_point> CsnTime(const std::string& csn) {
  std::tm tm{};
  unsigned micros = 0;
  // The 22 characters are the 14 digits of date and time, the point, six digits of microseconds
  // and the Z.
  if (csn.size() < 22 ||
      std::sscanf(csn.c_str(), "%4d%2d%2d%2d%2d%2d.%6u", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &micros) != 7)
    return std::nullopt;
  // Second 60 passes as a leap second; timegm carries it into the next minute.
  if (tm.tm_year < 1 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 ||
      tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60 || micros > 999999)
    return std::nullopt;
  // A tm counts years from 1900 and months from 0: 2026 and 12 become 126 and 11.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // The clock counts nanoseconds in 64 bits (to the year 2262): a later time is refused rather
  // than overflowing it.
  using Clock = std::chrono::system_clock;
  // The second kept back at each end leaves room for the microseconds added last.
  constexpr int64_t kLatest =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
  constexpr int64_t kEarliest =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::min()).count() + 1;
  time_t seconds = timegm(&tm);
  if (static_cast<int64_t>(seconds) > kLatest || static_cast<int64_t>(seconds) < kEarliest)
    return std::nullopt;
  return Clock::from_time_t(seconds) + std::chrono::microseconds(micros);
}

std::string CsnSid(const std::string& csn) {
  size_t a = csn.find('#');
  // A '#' not found carries npos through to `c`, so fewer than three give "".
  size_t b = a == std::string::npos ? a : csn.find('#', a + 1);
  size_t c = b == std::string::npos ? b : csn.find('#', b + 1);
  return c == std::string::npos ? "" : csn.substr(b + 1, c - b - 1);
}

std::map<std::string, std::string> CookieCsns(const std::string& cookie) {
  std::map<std::string, std::string> out;
  size_t at = cookie.find("csn=");
  if (at == std::string::npos) return out;
  std::string list = cookie.substr(at + 4);
  // With no comma after the list, find gives npos and the whole rest is kept.
  list = list.substr(0, list.find(','));
  std::stringstream in(list);
  // Of two CSNs with one server ID, the later in the list stays; malformed ones share the key "".
  for (std::string one; std::getline(in, one, ';');) out[CsnSid(one)] = one;
  return out;
}

bool Covers(const std::map<std::string, std::string>& applied,
            const std::vector<std::string>& csns) {
  for (const std::string& want : csns) {
    auto have = applied.find(CsnSid(want));
    // A server with nothing applied yet counts as behind; an empty `csns` is covered at once.
    if (have == applied.end() || have->second < want) return false;
  }
  return true;
}

}  // namespace zhost
