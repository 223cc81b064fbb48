// Commands about the session itself: help on the commands, and quit.
#include "commands/commands.h"

namespace zhost {

Reply HelpReply(const Args& a) {
  Reply out;
  // Commands without a run function are left out of this list; the look-up by name below makes no
  // such test.
  if (a.empty()) {
    Value list = Value::List();
    for (const Command& c : Commands())
      if (c.run != nullptr) list.items.push_back(Value::Text(UsageLine(c) + "  -- " + c.summary));
    out.fields.Add("commands", list);
    return out;
  }
  const Command* c = FindCommand(a[0]);
  if (c == nullptr) throw UsageError("unknown command '" + a[0] + "' (see help)");
  out.fields.Add("usage", Value::Text(UsageLine(*c)));
  out.fields.Add("does", Value::Text(c->summary));
  return out;
}

namespace {

Reply Help(Session&, const Args& a) {
  return HelpReply(a);
}

// Only the flag is set here, and the command still returns an ordinary empty reply.
Reply Quit(Session& s, const Args&) {
  s.quit = true;
  return Reply{};
}

}  // namespace

// The two numbers in a row bound the argument count; help takes at most one, so HelpReply looks no
// further than a[0].
void AddSessionCommands(std::vector<Command>& t) {
  t.push_back({"help", "[COMMAND]",
               "every command, or one command's arguments (also COMMAND --help)", 0, 1, Help});
  t.push_back({"quit", "", "end the session (the end of the input does too)", 0, 0, Quit});
}

}  // namespace zhost
