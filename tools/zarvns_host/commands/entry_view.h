// The host's entries as the commands show them: records, values as text, and
// the view a filter evaluates.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/output.h"
#include "commands/entry_filter.h"
#include "directory/dn.h"
#include "directory/entry_record.h"
#include "simhost/control_walk.h"

namespace zhost {

// A stored value as text: a GUID as UUID text, a number (syntax 8) in
// decimal, a string in UTF-8; nothing for other bytes.
std::optional<std::string> ValueText(const std::string& attr,
                                     const simhost::AttributeValues::Item& v);
// The same as a reply value; other bytes as hexadecimal ("0x0a0b").
Value StoredValue(const std::string& attr, const simhost::AttributeValues::Item& v);

// Whether an attribute holds a secret (userPassword, authPassword and their kin), which the
// entry's views leave out unless asked (--show-secrets).
bool IsSecretAttribute(const std::string& name);

// An entry as entries (brief: its GUID and UID) or show (every attribute) list it; secret
// attributes only with `showSecrets`.
Value ShownEntry(uint32_t id, bool withAttributes, bool showSecrets = false);
// The entry with only the named attributes ("*": every one), as ldapsearch shows them; secret
// attributes only with `showSecrets`.
Value ShownEntryWith(uint32_t id, const std::vector<std::string>& attributes,
                     bool showSecrets = false);

// The entry as a filter sees it: its attributes, its objectClass and its
// naming attribute (cn: ada on CN=ada); the root also with `baseValues`, those
// of the server's base entry it stands for.
FilterEntry FilterView(uint32_t id, const std::vector<AttributeValue>& baseValues = {});

}  // namespace zhost
