// Which source serves the directory: the one place it is chosen.
#pragma once

#include <memory>

#include "program/directory_source.h"
#include "program/options.h"

namespace zhost {

// The LDAP server of --ldap, else the LDIF file of --directory (the example
// tree when none is given, which is said on standard error). Nothing is read yet.
std::unique_ptr<DirectorySource> ChooseSource(const Options& options);

}  // namespace zhost
