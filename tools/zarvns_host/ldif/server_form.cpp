// Writing the host's directory in an LDAP server's form.
#include "ldif/server_form.h"

#include <ldap.h>
#include <strings.h>

#include <cctype>

#include "base/ldap_owners.h"
#include "directory/dn.h"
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

// Whether the entry holds a fact or value of the project's schema, which the auxiliary class
// zarvObject carries on an entry of the standard classes.
bool HoldsProjectValues(const DirectoryEntry& e) {
  if ((e.guid && !e.guidFromUuid) || e.server || e.remoteOnly || !e.facts().manages.empty() ||
      !e.facts().equivalentTo.empty() || !e.facts().answersUids.empty() ||
      !e.facts().connections.empty() || e.facts().volumeName || e.facts().mountPath)
    return true;
  for (const AttributeValue& a : e.attributes) {
    std::string name = LdapAttributeName(a.name);
    if (name != a.name && !SameName(name, "description")) return true;
  }
  return false;
}

// The standard class an entry of the project's class `ldapClass` is written with instead, or null:
// inetOrgPerson for a user with an sn, groupOfNames for a group with a member.
const char* StandardClassFor(const DirectoryEntry& e, const std::string& ldapClass) {
  const char* standard = ldapClass == "zarvUser"    ? "inetOrgPerson"
                         : ldapClass == "zarvGroup" ? "groupOfNames"
                                                    : nullptr;
  if (standard == nullptr) return nullptr;
  const char* required = ldapClass == "zarvUser" ? "sn" : "member";
  for (const AttributeValue& a : e.attributes)
    if (SameName(a.name, required)) return standard;
  return nullptr;
}

}  // namespace

std::string ServerLdif(const DirectoryTree& tree, const std::string& base) {
  // A server's tree keeps its own base entry; the host's is given one.
  std::string out;
  if (tree.baseValues.empty()) {
    out = BaseRecord(tree, base);
  } else {
    out = LdifLine("dn", base);
    for (const AttributeValue& v : tree.baseValues) out += LdifLine(v.name, v.value);
    out += "\n";
  }
  auto full = [&](int index) { return tree.entries[index].dn + "," + base; };
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const DirectoryEntry& e = tree.entries[i];
    out += LdifLine("dn", full(static_cast<int>(i)));
    // An entry that kept the server's classes is written with them, and the project's auxiliary
    // class only for the project's values; any other with its host class's.
    bool kept = false;
    for (const AttributeValue& a : e.attributes) kept |= SameName(a.name, "objectClass");
    bool needsClass = false;
    if (kept) {
      for (const AttributeValue& a : e.attributes)
        if (SameName(a.name, "objectClass")) out += LdifLine("objectClass", a.value);
      if (HoldsProjectValues(e)) out += LdifLine("objectClass", "zarvObject");
    } else {
      std::vector<std::string> classes = LdapClassesOf(e.objectClass, &needsClass);
      // The project's user and group classes allow cn alone; an entry that holds what the
      // standard class requires (sn, member) is written with it, so that its other standard
      // values (mail, telephoneNumber, ...) are allowed on the server.
      if (const char* standard = StandardClassFor(e, classes.front())) classes.front() = standard;
      // A standard class needs the project's auxiliary only for the project's values.
      if (!IsProjectClass(classes.front()) && !HoldsProjectValues(e)) classes.pop_back();
      for (const std::string& c : classes) out += LdifLine("objectClass", c);
    }
    if (needsClass) out += LdifLine("zarvClass", e.objectClass);
    // The server wants each of the name's pairs among the entry's values.
    for (const auto& [type, value] : HostRdnParts(e.rdn)) {
      bool named = false;
      for (const AttributeValue& a : e.attributes)
        named |= strcasecmp(a.name.c_str(), type.c_str()) == 0 &&
                 strcasecmp(a.value.c_str(), value.c_str()) == 0;
      if (!named) out += LdifLine(Lower(type), value);
    }
    if (e.guid && !e.guidFromUuid)
      out += LdifLine("zarvGUID", std::string(e.guid->begin(), e.guid->end()), true);
    if (e.uid) out += LdifLine("uidNumber", std::to_string(*e.uid));
    if (e.facts().uidOutOfRange) out += LdifLine("uidNumber", *e.facts().uidOutOfRange);
    if (e.server) out += LdifLine("hostServer", "TRUE");
    if (e.remoteOnly) out += LdifLine("hostRemoteOnly", "TRUE");
    for (int target : e.facts().manages) out += LdifLine("hostManages", full(target));
    for (int other : e.facts().equivalentTo) out += LdifLine("hostSecurityEquals", full(other));
    for (uint32_t uid : e.facts().answersUids)
      out += LdifLine("hostAnswersUid", std::to_string(uid));
    for (const HostConnection& c : e.facts().connections)
      out += LdifLine("hostConnection", ConnectionText(c));
    if (e.facts().volumeName) out += LdifLine("hostVolume", *e.facts().volumeName);
    if (e.facts().mountPath) out += LdifLine("hostMountPath", *e.facts().mountPath);
    for (const AttributeValue& a : e.attributes)
      if (!SameName(a.name, "objectClass")) out += LdifLine(LdapAttributeName(a.name), a.value);
    out += "\n";
  }
  return out;
}

}  // namespace zhost
