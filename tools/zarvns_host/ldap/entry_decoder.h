// The one decoder of a server's search entry into the record every source gives.
#pragma once

#include <ldap.h>

#include <string>

#include "directory/entry_record.h"

namespace zhost {

// The search entry ENTRY (a message of LD of type LDAP_RES_SEARCH_ENTRY) as a record: its DN and
// every value of every attribute as the server sent them, in the server's order; an attribute
// sent without values gives none. False when libldap cannot decode the entry (`record` is then
// partly filled). Reads the message in one pass; keeps nothing of it.
bool DecodeEntry(LDAP* ld, LDAPMessage* entry, EntryRecord* record);

// The first value of the attribute NAME (any case) in RECORD; "" when it has none.
std::string FirstValue(const EntryRecord& record, const char* name);

}  // namespace zhost
