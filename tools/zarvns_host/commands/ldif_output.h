// The host's entries and its facts about them as LDIF in the host's own form
// (ldif/reader.h), which loads back into the same directory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "commands/commands.h"

namespace zhost {

// What the host knows besides the entries' attributes, gathered once for a
// whole listing: grants, equivalences, UID answers, connections, volumes.
// Each by entry, so that writing an entry looks up only its own.
struct HostFacts {
  std::multimap<uint32_t, uint32_t> grants;          // trustee -> target
  std::multimap<uint32_t, uint32_t> uidAnswers;      // entry -> UID
  std::multimap<uint32_t, std::string> connections;  // entry -> hostConnection words
  std::map<std::string, VolumeFact> volumes;         // by the object's host name
};
HostFacts GatherHostFacts(const Session& session);

// The tree's record ("dn:" with treeName), with its blank line.
std::string TreeRecord();
// One entry's record with its blank line: its name in the comma form, its
// class, GUID, uidNumber, text attributes and host facts. A value that is not
// text cannot be written; a comment line says it was left out. The root has no
// record ("").
std::string EntryLdif(uint32_t id, const HostFacts& facts, bool showSecrets = false);

// The entry's name in the comma form, escaped by libldap ("cn=Smith\, John,o=acme").
std::string CommaName(uint32_t id);

}  // namespace zhost
