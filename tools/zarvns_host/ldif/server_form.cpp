// Writing the host's directory in an LDAP server's form.
#include "ldif/server_form.h"

#include <ldap.h>
#include <strings.h>

#include <cctype>

#include "base/ldap_owners.h"
#include "directory/error.h"
#include "directory/schema_map.h"

namespace zhost {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ConnectionText(const HostConnection& c) {
  std::string out;
  auto word = [&](const std::string& w) { out += (out.empty() ? "" : " ") + w; };
  if (c.console) word("console");
  if (c.supervisor) word("supervisor");
  if (c.zarv) word("zarv");
  if (c.authLevel != 0) word("auth=" + std::to_string(c.authLevel));
  return out;
}

// The base entry: its naming attribute picks its class.
std::string BaseRecord(const DirectoryTree& tree, const std::string& base) {
  DnPtr parsed;
  if (ldap_str2dn(base.c_str(), parsed.out(), LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS ||
      parsed == nullptr || parsed.get()[0] == nullptr || parsed.get()[0][1] != nullptr)
    throw DirectoryError("malformed base DN '" + base + "'");
  const LDAPAVA* ava = parsed.get()[0][0];
  std::string type(ava->la_attr.bv_val, ava->la_attr.bv_len);
  std::string value(ava->la_value.bv_val, ava->la_value.bv_len);
  const char* cls = strcasecmp(type.c_str(), "dc") == 0   ? "domain"
                    : strcasecmp(type.c_str(), "o") == 0  ? "organization"
                    : strcasecmp(type.c_str(), "ou") == 0 ? "organizationalUnit"
                                                          : nullptr;
  if (cls == nullptr)
    throw DirectoryError("the base '" + base + "' must be named by dc=, o= or ou=");
  std::string out = LdifLine("dn", base) + LdifLine("objectClass", cls) +
                    LdifLine("objectClass", "zarvTree") + LdifLine(Lower(type), value);
  if (tree.treeName) out += LdifLine("zarvTreeName", *tree.treeName);
  return out + "\n";
}

}  // namespace

std::string ServerLdif(const DirectoryTree& tree, const std::string& base) {
  std::string out = BaseRecord(tree, base);
  auto full = [&](int index) { return tree.entries[index].dn + "," + base; };
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const DirectoryEntry& e = tree.entries[i];
    out += LdifLine("dn", full(static_cast<int>(i)));
    bool needsClass = false;
    for (const std::string& c : LdapClassesOf(e.objectClass, &needsClass))
      out += LdifLine("objectClass", c);
    if (needsClass) out += LdifLine("zarvClass", e.objectClass);
    // The server wants the naming value among the entry's values.
    std::string namingType = Lower(e.rdn.substr(0, e.rdn.find('=')));
    std::string namingValue = e.rdn.substr(e.rdn.find('=') + 1);
    bool named = false;
    for (const AttributeValue& a : e.attributes)
      named |= strcasecmp(a.name.c_str(), namingType.c_str()) == 0 &&
               strcasecmp(a.value.c_str(), namingValue.c_str()) == 0;
    if (!named) out += LdifLine(namingType, namingValue);
    if (e.guid) out += LdifLine("zarvGUID", std::string(e.guid->begin(), e.guid->end()), true);
    if (e.uid) out += LdifLine("uidNumber", std::to_string(*e.uid));
    if (e.server) out += LdifLine("hostServer", "TRUE");
    if (e.remoteOnly) out += LdifLine("hostRemoteOnly", "TRUE");
    for (int target : e.manages) out += LdifLine("hostManages", full(target));
    for (int other : e.equivalentTo) out += LdifLine("hostSecurityEquals", full(other));
    for (uint32_t uid : e.answersUids) out += LdifLine("hostAnswersUid", std::to_string(uid));
    for (const HostConnection& c : e.connections)
      out += LdifLine("hostConnection", ConnectionText(c));
    if (e.volumeName) out += LdifLine("hostVolume", *e.volumeName);
    if (e.mountPath) out += LdifLine("hostMountPath", *e.mountPath);
    for (const AttributeValue& a : e.attributes)
      out += LdifLine(LdapAttributeName(a.name), a.value);
    out += "\n";
  }
  return out;
}

}  // namespace zhost
