// The host's entries and its facts about them as LDIF in the host's own form
// (ldif_loader.h), which loads back into the same directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"

namespace zhost {

// What the host knows besides the entries' attributes, gathered once for a
// whole listing: grants, equivalences, UID answers, connections, volumes.
struct HostFacts {
  std::vector<std::pair<uint32_t, uint32_t>> grants;          // (trustee, target)
  std::vector<std::pair<uint32_t, uint32_t>> uidAnswers;      // (UID, entry)
  std::vector<std::pair<uint32_t, std::string>> connections;  // (entry, hostConnection words)
  std::vector<VolumeFact> volumes;
};
HostFacts GatherHostFacts(const Session& session);

// The tree's record ("dn:" with treeName), with its blank line.
std::string TreeRecord();
// One entry's record with its blank line: its name in the comma form, its
// class, GUID, uidNumber, text attributes and host facts. A value that is not
// text cannot be written; a comment line says it was left out. The root has no
// record ("").
std::string EntryLdif(uint32_t id, const HostFacts& facts);

// The entry's name in the comma form, escaped by libldap ("cn=Smith\, John,o=acme").
std::string CommaName(uint32_t id);

}  // namespace zhost
