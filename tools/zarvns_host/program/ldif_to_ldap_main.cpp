// zarvns-ldif-to-ldap: writes a directory LDIF of zarvns-host in an LDAP server's
// form, for slapadd or ldapadd (scripts/ldap-server.sh seeds its server with it).
#include <iostream>
#include <string>

#include "ldif/bounds.h"
#include "ldif/reader.h"
#include "ldif/server_form.h"

int main(int argc, char** argv) {
  std::string base = "dc=zarvns", file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--base" && i + 1 < argc)
      base = argv[++i];
    else if (a == "--help") {
      std::cout << "usage: zarvns-ldif-to-ldap [--base DN] FILE.ldif\n"
                   "Writes the directory of FILE.ldif below DN (default dc=zarvns) as LDIF for\n"
                   "an LDAP server with the zarvns schema. Exit status 2 for bad input.\n";
      return 0;
    } else if (file.empty() && (a.empty() || a[0] != '-'))
      file = a;
    else {
      std::cerr << "zarvns-ldif-to-ldap: unexpected argument '" << a << "' (see --help)\n";
      return 2;
    }
  }
  if (file.empty()) {
    std::cerr << "zarvns-ldif-to-ldap: give the LDIF file (see --help)\n";
    return 2;
  }
  try {
    // An export of a server's tree (its base entry first) is read below that base and keeps
    // its entries' own classes; a file of the host's form is written below the base.
    bool server = zhost::FirstDnIs(zhost::ReadLdifFile(file), base);
    std::cout << zhost::ServerLdif(zhost::ReadLdif(file, server ? base : ""), base);
  } catch (const zhost::DirectoryError& e) {
    std::cerr << "zarvns-ldif-to-ldap: " << e.what() << std::endl;
    return 2;
  }
  return 0;
}
