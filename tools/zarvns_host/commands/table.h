// The command table: each command's row (its arguments, the flags it takes,
// its handler), and the arguments a handler is given.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/output.h"
#include "commands/session.h"

namespace zhost {

using Words = std::vector<std::string>;

// A flag that a command's row declares: a switch (--no-wait), or a flag with
// a decimal number after it (--size-limit N). The runner (commands/runner.h)
// takes it out of the words wherever it stands, and checks its number; --help
// shows it after the arguments.
struct Flag {
  const char* name;             // "--size-limit"
  const char* value = nullptr;  // the number's placeholder in --help ("N"); null: a switch
  const char* what = nullptr;   // the number's name in messages ("size limit")
  const char* alias = nullptr;  // a short form ("-z"), or null
};

// What a handler is given: the command's arguments in order, without the
// flags, and the flags the line gave.
class Args : public Words {
 public:
  using Words::Words;
  Args(Words arguments) : Words(std::move(arguments)) {}  // no flags given

  // Whether the flag (by its name in the row) was given.
  bool Has(std::string_view flag) const;
  // The number given after the flag: the last one when given more than once.
  std::optional<uint32_t> Number(std::string_view flag) const;
  // Records a flag as given (by the runner).
  void Give(const char* flag, uint32_t number = 0);

 private:
  std::vector<std::pair<std::string_view, uint32_t>> given_;  // names from the table's rows
};

using Handler = Reply (*)(Session& session, const Args& args);

struct Command {
  const char* name;
  const char* usage;    // the arguments, as --help shows them (the flags follow them)
  const char* summary;  // one line
  int minArgs;
  int maxArgs;  // -1: any number; flags are not counted
  Handler run;
  std::vector<Flag> flags = {};
  // Whether every word that begins with '-' is to be one of the flags (the
  // command's arguments never begin with one): another such word is refused,
  // rather than taken as an argument.
  bool dashWordsAreFlags = false;
};

// Every command, in the order --help lists them, grouped by caller. A row
// without a handler heads the group that follows it (its usage is the title).
const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);
// "name ARGUMENTS [--flag N]...": the command as --help and the usage messages show it.
std::string UsageLine(const Command& command);
// The flags as a refusal names them: "--size-limit N, --other".
std::string FlagsText(const Command& command);

// The groups, each in its own file.
void AddIdbrokerCommands(std::vector<Command>& table);
void AddUidCommands(std::vector<Command>& table);
void AddNameservCommands(std::vector<Command>& table);
void AddStreamCommands(std::vector<Command>& table);
void AddVolumeCommands(std::vector<Command>& table);
void AddHostCommands(std::vector<Command>& table);
void AddSessionCommands(std::vector<Command>& table);
void AddEntryCommands(std::vector<Command>& table);
void AddSyncCommands(std::vector<Command>& table);
void AddLookupThreadCommands(std::vector<Command>& table);

}  // namespace zhost
