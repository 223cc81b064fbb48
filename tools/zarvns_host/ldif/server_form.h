// The host's directory in an LDAP server's form, for seeding a server with it.
#pragma once

#include <string>

#include "directory/tree.h"
#include "ldif/line.h"

namespace zhost {

// The tree as LDIF for a server whose tree begins at `base`: the base entry
// (class zarvTree, with the tree's name), then every entry below it with the
// classes and attribute names of directory/schema_map.h and the schema of tools/ldap/.
// Throws DirectoryError for a base the server form cannot hold.
std::string ServerLdif(const DirectoryTree& tree, const std::string& base);

}  // namespace zhost
