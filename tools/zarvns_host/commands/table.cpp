// The command table, built once from its groups, and what a row says of itself.
#include "commands/table.h"

namespace zhost {

bool Args::Has(std::string_view flag) const {
  for (const auto& [name, number] : given_)
    if (name == flag) return true;
  return false;
}

// The loop runs to the end so that a later number replaces an earlier one. A switch that was given
// yields 0, not an empty result; use Has for switches.
std::optional<uint32_t> Args::Number(std::string_view flag) const {
  std::optional<uint32_t> out;
  for (const auto& [name, number] : given_)
    if (name == flag) out = number;
  return out;
}

void Args::Give(const char* flag, uint32_t number) {
  // Only a view of the name is stored, so its characters must outlive the Args. Prepare passes the
  // row's name, not the typed word, so an alias is recorded under the long name too.
  given_.emplace_back(flag, number);
}

const std::vector<Command>& Commands() {
  // Built on the first call and const from then on, so pointers to its rows stay valid.
  static const std::vector<Command> table = [] {
    // A command without a name heads the group that follows it in --help.
    auto heading = [](std::vector<Command>& t, const char* title) {
      t.push_back({"", title, "", 0, 0, nullptr});
    };
    std::vector<Command> t;
    heading(t, "The storage service's identity broker");
    AddIdbrokerCommands(t);
    heading(t, "The user-management service's UID reports");
    AddUidCommands(t);
    heading(t, "The file server: look-ups and connections");
    AddNameservCommands(t);
    heading(t, "The file server: streams and timestamps");
    AddStreamCommands(t);
    heading(t, "The file server's volumes");
    AddVolumeCommands(t);
    heading(t, "The host");
    AddEntryCommands(t);
    AddHostCommands(t);
    heading(t, "The session");
    AddSessionCommands(t);
    heading(t, "Following a live directory (--follow)");
    AddSyncCommands(t);
    heading(t, "Look-ups from several threads at once");
    AddLookupThreadCommands(t);
    return t;
  }();
  return table;
}

const Command* FindCommand(const std::string& name) {
  // Headings have an empty name, so without the handler test an empty word would match one.
  for (const Command& c : Commands())
    if (c.run != nullptr && name == c.name) return &c;
  return nullptr;
}

std::string FlagsText(const Command& c) {
  std::string out;
  for (const Flag& f : c.flags) {
    if (!out.empty()) out += ", ";
    out += f.name;
    if (f.value != nullptr) out += std::string(" ") + f.value;
  }
  return out;
}

std::string UsageLine(const Command& c) {
  // The space is added only when there are arguments, which gives "sync-status [--reset-lags]"
  // with single spaces.
  std::string out = std::string(c.name) + (c.usage[0] ? " " : "") + c.usage;
  for (const Flag& f : c.flags)
    out +=
        std::string(" [") + f.name + (f.value != nullptr ? std::string(" ") + f.value : "") + "]";
  return out;
}

}  // namespace zhost
