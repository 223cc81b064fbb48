// Writing the host's directory as LDIF; OpenLDAP writes the DNs and the value lines.
#include "commands/ldif_output.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "commands/entry_view.h"
#include "ldap/names.h"
#include "ldif/line.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"
#include "simhost/control_walk.h"

namespace zhost {

namespace {

// Writes directory entries as LDIF records, each made from the entry's attributes and the facts
// the host keeps beside them. GatherHostFacts comes first and its result goes into EntryLdif for
// each entry, so grants, UID answers, connections and volumes are as they stood at the gathering,
// while attributes and security equivalences are read when the record is written. CommaName spells
// both the dn line and the references to other entries, so the two match when the records are
// loaded back.
std::string ConnectionWords(const simhost::ConnectionSeed& c) {
  std::string w;
  auto add = [&](const std::string& s) { w += (w.empty() ? "" : " ") + s; };
  if (c.flags & 8u) add("console");
  if (c.supervisor) add("supervisor");
  if (c.zarv) add("zarv");
  if (c.authLevel != 0) add("auth=" + std::to_string(c.authLevel));
  return w;
}

}  // namespace

HostFacts GatherHostFacts(const Session& session) {
  HostFacts f;
  for (const auto& [trustee, target] : simhost::Grants()) f.grants.emplace(trustee, target);
  // The host keeps these by UID; the pair is turned round so that EntryLdif can look up by entry.
  // One entry may answer for several UIDs, hence the multimap.
  for (const auto& [uid, entry] : simhost::UidAnswers()) f.uidAnswers.emplace(entry, uid);
  for (const auto& [number, seed] : simhost::Connections())
    f.connections.emplace(seed.identity, ConnectionWords(seed));
  for (const VolumeFact& v : session.directory.volumes) f.volumes.emplace(v.dn, v);
  return f;
}

std::string TreeRecord() {
  return "dn:\n" + LdifLine("treeName", simhost::TreeName()) + "\n";
}

std::string CommaName(uint32_t id) {
  // The components from the entry up to (not including) the root.
  std::vector<std::vector<NamePart>> rdns;
  // Walking upwards puts the entry's own component first, as an LDAP name needs. The test for 0
  // ends the walk when the chain of parents runs out before the root; the root itself gives no
  // components.
  for (uint32_t at = id; at != 0 && at != simhost::RootEntry(); at = simhost::ParentOf(at))
    rdns.push_back(NamingOf(at));
  return DnOfRdns(rdns, "");
}

std::string EntryLdif(uint32_t id, const HostFacts& facts, bool showSecrets) {
  if (id == simhost::RootEntry()) return "";
  std::string out = LdifLine("dn", CommaName(id));
  // The classes the server held, when the entry keeps them, give its class again on reading.
  if (simhost::StringValues(id, "objectClass").empty())
    out += LdifLine("objectClass", simhost::ObjectClassOf(id));
  for (const auto& a : simhost::AttributesOf(id)) {
    // A secret is left out unless asked: the record then loads back without it.
    if (!showSecrets && IsSecretAttribute(a.name)) continue;
    bool guid = strcasecmp(a.name.c_str(), "GUID") == 0;
    for (const auto& v : a.values) {
      std::optional<std::string> text = ValueText(a.name, v);
      // A GUID that is not 16 bytes long counts as no text, whatever ValueText made of it, and so
      // ends up as a comment line.
      if (guid && v.bytes.size() != 16) text.reset();
      if (text)
        out += LdifLine(a.name, *text);
      else
        out += "# " + a.name + ": a value of " + std::to_string(v.bytes.size()) +
               " bytes that is not text is left out\n";
    }
  }
  if (id == simhost::ServerEntry()) out += "hostServer: TRUE\n";
  if (simhost::IsRemoteOnly(id)) out += "hostRemoteOnly: TRUE\n";
  for (auto [at, end] = facts.grants.equal_range(id); at != end; ++at)
    out += LdifLine("hostManages", CommaName(at->second));
  if (auto vector = simhost::SecurityEquivalenceOf(id))
    for (uint32_t other : *vector)
      if (other != id) out += LdifLine("hostSecurityEquals", CommaName(other));
  for (auto [at, end] = facts.uidAnswers.equal_range(id); at != end; ++at)
    out += "hostAnswersUid: " + std::to_string(at->second) + "\n";
  for (auto [at, end] = facts.connections.equal_range(id); at != end; ++at)
    out += LdifLine("hostConnection", at->second);
  // Volumes are keyed by the host's form of the name, so the look-up needs DistName here and not
  // CommaName.
  if (auto v = facts.volumes.find(simhost::DistName(id)); v != facts.volumes.end())
    out += LdifLine("hostVolume", v->second.name) + LdifLine("hostMountPath", v->second.mountPath);
  return out + "\n";
}

}  // namespace zhost
