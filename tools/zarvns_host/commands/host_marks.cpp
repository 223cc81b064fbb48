// What the host logged and was called for since the session's marks, and forgetting what nobody
// will show.
#include "commands/host_marks.h"

#include <cstdint>
#include <cstdio>
#include <regex>

#include "simhost/control.h"

namespace zhost {

std::vector<std::pair<std::string, std::string>> NewLogLines(const Session& session, size_t* end) {
  return LogLinesFrom(session, session.marks.log, end);
}

std::vector<std::pair<std::string, std::string>> LogLinesFrom(const Session& session, size_t from,
                                                              size_t* end) {
  static const char* const kLevels[] = {"debug", "info", "error", "debug-output"};
  std::vector<simhost::LogLine> lines = simhost::LogsSince(from, end);
  std::vector<std::pair<std::string, std::string>> out;
  static const std::regex kAddress("0x[0-9a-fA-F]{9,16}");
  for (const simhost::LogLine& line : lines)
    out.emplace_back(
        kLevels[static_cast<int>(line.level)],
        session.output.stable ? std::regex_replace(line.text, kAddress, "0xADDRESS") : line.text);
  return out;
}

std::vector<std::string> NewHostCalls(const Session& session, size_t* end) {
  std::vector<simhost::Call> calls = simhost::JournalSince(session.marks.journal, end);
  std::vector<std::string> out;
  for (const simhost::Call& call : calls) {
    // The argument-less queries (CTDSConnID(), CTServerID(), ...) are left
    // out: the compiler picks their order among a call's arguments.
    if (call.args.empty()) continue;
    std::string text = call.function + "(";
    for (size_t k = 0; k < call.args.size(); ++k) {
      // Arguments are widened to 64 bits: 32-bit values print as numbers,
      // anything wider is an address.
      uint64_t v = call.args[k];
      auto asSigned = static_cast<int64_t>(v);
      char hex[24];
      std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(v));
      if (k) text += ", ";
      if (asSigned >= INT32_MIN && asSigned <= static_cast<int64_t>(UINT32_MAX))
        text += std::to_string(asSigned);
      else
        text += session.output.stable ? "0xADDRESS" : hex;
    }
    out.push_back(text + ")");
  }
  return out;
}

void ForgetSeen(Session& session) {
  // What a trace or the verbose log will still show stays; what nobody will show goes.
  if (!session.output.trace) simhost::JournalSince(SIZE_MAX, &session.marks.journal);
  simhost::TrimJournal(session.marks.journal);
  if (!session.output.verbose && !session.marks.worker)
    simhost::LogsSince(SIZE_MAX, &session.marks.log);
  simhost::TrimLogs(session.marks.worker.value_or(session.marks.log));
}

}  // namespace zhost
