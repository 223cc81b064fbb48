// The one way a command line reaches its handler: found, checked against its row, run.
#include "commands/runner.h"

#include <algorithm>

#include "base/args.h"

namespace zhost {

namespace {

// Only a whole word matches, so "--size-limit=5" finds no flag. The returned pointer aims into the
// row's own flags.
const Flag* FindFlag(const Command& c, const std::string& word) {
  for (const Flag& f : c.flags)
    if (word == f.name || (f.alias != nullptr && word == f.alias)) return &f;
  return nullptr;
}

}  // namespace

// The --help rewrite comes before the lookup, so the words of COMMAND are then never checked
// against its row.
Invocation Prepare(Words words) {
  // COMMAND --help is help COMMAND.
  if (words.size() > 1 && std::find(words.begin() + 1, words.end(), "--help") != words.end())
    words = {"help", words[0]};
  Invocation out;
  out.command = FindCommand(words[0]);
  if (out.command == nullptr) throw UsageError("unknown command '" + words[0] + "' (see --help)");
  const Command& c = *out.command;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (const Flag* f = FindFlag(c, w)) {
      if (f->value == nullptr) {
        out.args.Give(f->name);
      } else {
        if (i + 1 >= words.size()) throw UsageError(std::string(f->name) + " needs a number");
        // Stepping i past the number keeps it from being read again as an argument: in "cmd
        // --size-limit 5 x", i goes from 1 to 2 and the loop resumes at x.
        out.args.Give(f->name, ParseDecimalU32(words[++i], f->what));
      }
    } else if (c.dashWordsAreFlags && !w.empty() && w[0] == '-') {
      throw UsageError(std::string(c.name) + " takes " + FlagsText(c) + ", not '" + w + "'");
    } else {
      out.args.push_back(w);
    }
  }
  int n = static_cast<int>(out.args.size());
  if (n < c.minArgs || (c.maxArgs >= 0 && n > c.maxArgs))
    throw UsageError("usage: " + UsageLine(c));
  // Moved last, because the loop and its messages still refer into words.
  out.words = std::move(words);
  return out;
}

Reply Run(Session& session, const Invocation& invocation) {
  return invocation.command->run(session, invocation.args);
}

}  // namespace zhost
