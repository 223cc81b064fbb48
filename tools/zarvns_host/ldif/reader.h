// Directory data as LDIF text: the records of a file read with OpenLDAP's reader and given to the
// entry reader (directory/entry_reader.h), every message naming the file's line.
//
// The file: an optional "version: 1", then records separated by blank lines,
// each beginning with its "dn:"; values folded and in base64 as LDIF writes
// them. What the records mean is the entry reader's (directory/tree.h).
#pragma once

#include <string>

#include "directory/entry_reader.h"
#include "directory/error.h"
#include "directory/seed.h"
#include "directory/tree.h"

namespace zhost {

// Reads and checks a whole file; throws DirectoryError before anything is applied, unless
// `seed` is given: then each entry goes into the host as it is read (TreeSeed::AddAndShed, on a
// thread of its own), so that the host holds every entry read before it when the file is refused;
// the caller then calls seed->Finish with the tree. `base` and `serverEntry` as the entry reader
// takes them (directory/entry_reader.h): an export of a server's tree (slapcat, ldapsearch -LLL)
// read below its base.
DirectoryTree ReadLdif(const std::string& path, const std::string& base = "",
                       const std::string& serverEntry = "", TreeSeed* seed = nullptr);
// The same for a text already read; `name` stands for the file in messages.
// Entries in an LDAP server's form (several object classes, directory/schema_map.h)
// read too; `base`, or the entry of class zarvTree, is the server's base
// entry: it stands for the root, and the names below it lose it.
DirectoryTree ReadLdifText(const std::string& name, std::string text, const std::string& base = "",
                           const std::string& serverEntry = "", TreeSeed* seed = nullptr);

// The text of one record given to `reader` as the next of its records: its lines count from
// the record's number, as the values of a record without text do. Throws DirectoryError.
void AddLdifRecord(EntryReader& reader, std::string text);

// Whether the text's first record is named `dn` (compared by its parsed components).
bool FirstDnIs(const std::string& text, const std::string& dn);

}  // namespace zhost
