// Choosing the directory's source from the options.
#include "program/source_choice.h"

#include <iostream>

#include "program/ldap_source.h"
#include "program/ldif_source.h"

namespace zhost {

std::unique_ptr<DirectorySource> ChooseSource(const Options& options) {
  // ParseOptions refuses --ldap with --directory and fills in a directory when both are absent, so
  // past this test there is a path to serve.
  if (!options.ldap.uri.empty())
    return std::make_unique<LdapServerSource>(options.ldap, !options.json);
  if (options.directoryDefaulted)
    std::cerr << "zarvns-host: serving the example directory " << options.directory
              << " (--directory FILE.ldif serves another)" << std::endl;
  // The base and server entry sit in the LDAP options but apply to a file too.
  return std::make_unique<LdifFileSource>(options.directory, options.ldap.base,
                                          options.ldap.serverEntry);
}

}  // namespace zhost
