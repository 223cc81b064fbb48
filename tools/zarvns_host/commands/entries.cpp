// The host's entries as it holds them: listed (through an LDAP filter, with the
// attributes asked for, up to a size limit) or one by one, readable or as LDIF.
#include <optional>

#include "commands/commands.h"
#include "commands/entry_filter.h"
#include "commands/entry_view.h"
#include "commands/ldif_output.h"
#include "simhost/control.h"
#include "simhost/control_walk.h"

namespace zhost {

namespace {

// The arguments of entries: [FILTER] [ATTRIBUTE...]. A filter is the first
// word when it holds '=' or begins with '(' (an attribute name does neither).
struct Listing {
  std::optional<EntryFilter> filter;
  std::vector<std::string> attributes;
  std::optional<size_t> sizeLimit;
};

Listing ParseListing(const Args& a) {
  Listing l;
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& w = a[i];
    if (i == 0 && (w.find('=') != std::string::npos || (!w.empty() && w[0] == '(')))
      l.filter.emplace(w);
    else
      l.attributes.push_back(w);
  }
  if (auto limit = a.Number("--size-limit")) l.sizeLimit = *limit;
  return l;
}

Reply Entries(Session& s, const Args& a) {
  Listing l = ParseListing(a);
  Reply out;
  Value list = Value::List();
  std::string ldif = s.output.ldif ? TreeRecord() : std::string();
  HostFacts facts;
  if (s.output.ldif) facts = GatherHostFacts(s);
  size_t found = 0;
  bool truncated = false;
  for (uint32_t id : simhost::AllEntries()) {
    if (l.filter && !l.filter->Matches(FilterView(id, s.directory.baseValues))) continue;
    if (l.sizeLimit && found == *l.sizeLimit) {
      truncated = true;
      break;
    }
    ++found;
    if (s.output.ldif)
      ldif += EntryLdif(id, facts, s.output.showSecrets);
    else
      list.items.push_back(l.attributes.empty()
                               ? ShownEntry(id, false)
                               : ShownEntryWith(id, l.attributes, s.output.showSecrets));
  }
  out.partial = truncated;
  if (s.output.ldif) {
    if (truncated) ldif += "# the size limit of " + std::to_string(*l.sizeLimit) + " was reached\n";
    out.ldif = ldif;
    return out;
  }
  out.fields.Add("server", Value::Int(simhost::ServerEntry()));
  out.fields.Add("count", Value::Int(static_cast<int64_t>(found)));
  if (truncated) out.fields.Add("size_limit_reached", Value::Bool(true));
  out.fields.Add("entries", list);
  return out;
}

Reply Show(Session& s, const Args& a) {
  uint32_t id = ParseEntry(a[0]);
  if (!simhost::EntryExists(id)) throw UsageError("no entry with ID " + a[0]);
  Reply out;
  if (s.output.ldif) {
    out.ldif = EntryLdif(id, GatherHostFacts(s), s.output.showSecrets);
    return out;
  }
  Words attributes(a.begin() + 1, a.end());
  out.fields = attributes.empty() ? ShownEntry(id, true, s.output.showSecrets)
                                  : ShownEntryWith(id, attributes, s.output.showSecrets);
  return out;
}

}  // namespace

void AddEntryCommands(std::vector<Command>& t) {
  // A filter or an attribute never begins with '-': such a word is a flag mistyped.
  t.push_back({"entries",
               "[FILTER] [ATTRIBUTE...]",
               "the host's entries (those an LDAP filter such as '(uidNumber>=1000)' matches), "
               "with the attributes named ('*': all)",
               0,
               -1,
               Entries,
               {{"--size-limit", "N", "size limit", "-z"}},
               true});
  t.push_back({"show", "ENTRY [ATTRIBUTE...]",
               "one entry as the host holds it, with every attribute (or those named)", 1, -1,
               Show});
}

}  // namespace zhost
