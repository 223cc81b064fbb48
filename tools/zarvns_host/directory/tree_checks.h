// The checks of a whole tree once every entry is read: the references resolved, one server
// entry, and GUIDs and volumes each held once.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "directory/host_facts.h"
#include "directory/tree.h"

namespace zhost {

// Resolves the references (by the DNs' normal forms in `byDn`, index by normal form) into the
// entries' manages and equivalentTo, and checks the whole. Throws DirectoryError naming `source`
// and the line of the first fault. Without `serverNeeded` (a server's tree, which may have no
// entry marked as the server's own), a tree with no server entry passes. With `namesBase`
// (a server's records, whose lines do not locate them), the fault also names its entry as the
// server writes it (its name below the base, then ",*namesBase" when that is not empty).
void CheckTree(const std::string& source, DirectoryTree& tree,
               const std::vector<Reference>& references,
               const std::unordered_map<std::string, int>& byDn, bool serverNeeded = true,
               const std::string* namesBase = nullptr);

}  // namespace zhost
