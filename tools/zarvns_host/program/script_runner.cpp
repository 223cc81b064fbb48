// Running a script's lines or the one-shot command, printing each reply and keeping the exit
// status.
#include "program/script_runner.h"

#include <algorithm>
#include <iostream>

#include "base/args.h"
#include "commands/commands.h"
#include "commands/host_marks.h"
#include "commands/runner.h"
#include "program/options.h"

namespace zhost {

namespace {

// The exit status one command's reply stands for.
int ReplyExit(const Reply& reply) {
  if (reply.disagreement || reply.partial || (reply.status && *reply.status != 0))
    return kExitFailed;
  return kExitOk;
}

// Drops from `log` the lines that the reply already shows as its worker's.
void DropShownWorkerLines(const Reply& reply,
                          std::vector<std::pair<std::string, std::string>>& log) {
  for (const auto& [key, value] : reply.fields.fields) {
    if (key != "worker") continue;
    for (const Value& line : value.items) {
      auto it = std::find_if(log.begin(), log.end(),
                             [&](const auto& l) { return l.second == line.text; });
      if (it != log.end()) log.erase(it);
    }
  }
}

// What the transcript shows of a line: as it is, or as a comment in LDIF.
const char* Lead(Form form) {
  return form == Form::kLdif ? "# " : "";
}

// A refused line in the transcript of a script, before the refusal itself.
void EchoRefusal(const std::string& line, const std::string& message, Form form, bool echo) {
  if (!echo || form == Form::kJson) return;
  std::cout << Lead(form) << "> " << line << '\n'
            << Lead(form) << "error: " << message << '\n'
            << std::flush;
}

// The command line's words as one line, for its echo and its reply.
std::string JoinWords(const Words& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
  return line;
}

// quit and help need no directory: they run whatever its server's standing, without the gate.
bool AlwaysRuns(const Words& words) {
  return !words.empty() && (words[0] == "quit" || IsHelp(words));
}

}  // namespace

int RunLine(Session& session, const Words& given, const std::string& line, const std::string& where,
            Form form, bool echo) {
  bool json = form == Form::kJson;
  Invocation invocation;
  const Words* words = &given;  // as refused: the words as prepared, once they are
  try {
    invocation = Prepare(given);
    words = &invocation.words;
    Reply reply = Run(session, invocation);  // may switch verbose
    size_t logEnd = 0, journalEnd = 0;
    auto lines = NewLogLines(session, &logEnd);
    if (session.output.verbose) {
      DropShownWorkerLines(reply, lines);
      reply.log = std::move(lines);
    }
    auto calls = NewHostCalls(session, &journalEnd);
    if (session.output.trace) reply.hostCalls = std::move(calls);
    session.marks.log = logEnd;
    session.marks.journal = journalEnd;
    Print(line, *words, reply, form, echo);
    return ReplyExit(reply);
  } catch (const std::exception& e) {
    NewLogLines(session, &session.marks.log);
    NewHostCalls(session, &session.marks.journal);
    EchoRefusal(line, e.what(), form, echo);
    PrintRefusal(where, *words, e.what(), json);
    return kExitBadInput;
  }
}

int RunScript(Session& session, LineReader& reader, Form form, bool stopOnError,
              const CommandGate& gate) {
  bool echo = !reader.interactive();
  bool json = form == Form::kJson;
  int exitStatus = kExitOk;
  std::string line;
  for (unsigned long number = 1; !session.quit; ++number) {
    if (!reader.Next(line)) break;
    std::string where = "line " + std::to_string(number) + ": ";
    Words words;
    int status = kExitOk;
    try {
      // A script is text: a NUL byte would cut the line where the command's words are read.
      if (size_t nul = line.find('\0'); nul != std::string::npos) {
        // Echoed with each NUL shown as \0.
        for (size_t at = nul; at != std::string::npos; at = line.find('\0', at + 2))
          line.replace(at, 1, "\\0");
        throw UsageError("the line holds a NUL byte (byte " + std::to_string(nul + 1) + ")");
      }
      words = SplitWords(line);
    } catch (const UsageError& e) {
      EchoRefusal(line, e.what(), form, echo);
      PrintRefusal(where, {}, e.what(), json);
      status = kExitBadInput;
    }
    if (status == kExitOk && words.empty()) {
      size_t first = line.find_first_not_of(" \t");
      // Comments and blank lines stay in the transcript.
      if (echo && !json)
        std::cout << (first == std::string::npos
                          ? std::string()
                          : (line[first] == '#' ? "" : Lead(form)) + line.substr(first))
                  << '\n';
      continue;
    }
    std::string refusal;
    if (status == kExitOk && !AlwaysRuns(words) && !gate(&refusal)) {
      PrintRefusal(where, words, refusal, json);
      status = kExitFailed;
    }
    if (status == kExitOk) status = RunLine(session, words, line, where, form, echo);
    ForgetSeen(session);
    exitStatus = WorseExit(exitStatus, status);
    if (status != kExitOk && stopOnError) break;
  }
  if (reader.interactive()) std::cout << '\n';
  return exitStatus;
}

int RunOneShot(Session& session, const Words& command, Form form, const CommandGate& gate) {
  std::string line = JoinWords(command);
  std::string refusal;
  if (!AlwaysRuns(command) && !gate(&refusal)) return kExitFailed;
  return RunLine(session, command, line, "", form, false);
}

bool IsHelp(const Words& command) {
  return !command.empty() && (command[0] == "help" || std::find(command.begin() + 1, command.end(),
                                                                "--help") != command.end());
}

int RunHelp(const Words& command, Form form) {
  std::string line = JoinWords(command);
  const Words* words = &command;
  Invocation invocation;
  try {
    invocation = Prepare(command);
    words = &invocation.words;
    Print(line, *words, HelpReply(invocation.args), form, false);
    return kExitOk;
  } catch (const UsageError& e) {
    PrintRefusal("", *words, e.what(), form == Form::kJson);
    return kExitBadInput;
  }
}

}  // namespace zhost
