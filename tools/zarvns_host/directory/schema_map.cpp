// The host's view of LDAP entries: the class rule and the attribute names.
#include "directory/schema_map.h"

#include "directory/dn.h"

namespace zhost {

namespace {

// Translates LDAP object classes and attribute names to the host's and back by scanning small
// constant tables, holding no state that changes. Reading an entry goes through ChooseHostClass,
// which asks HostClassOf for a class from the table and falls back to the entry's own class names
// when it gets none. Writing goes through LdapClassesOf, which scans the same table the other way,
// so the order of rows matters there while depth matters only when reading.
struct StructuralClass {
  const char* ldap;
  const char* host;  // null: the value of zarvClass
  int depth;         // length of its superclass chain below top
};

// The first class of each host class is the one written to the server.
constexpr StructuralClass kStructural[] = {
    {"organization", "organization", 1},
    {"organizationalUnit", "organizationalUnit", 1},
    {"zarvServer", "Server", 1},
    {"zarvVolume", "Volume", 1},
    {"zarvUser", "inetOrgPerson", 1},
    {"zarvGroup", "groupOfNames", 1},
    {"person", "inetOrgPerson", 1},
    {"organizationalPerson", "inetOrgPerson", 2},
    {"inetOrgPerson", "inetOrgPerson", 3},
    {"account", "inetOrgPerson", 1},
    {"groupOfNames", "groupOfNames", 1},
    {"groupOfUniqueNames", "groupOfNames", 1},
    {"posixGroup", "groupOfNames", 1},
    {"domain", "domain", 1},
    {"locality", "locality", 1},
    {"country", "country", 1},
    {"device", "device", 1},
    {"zarvEntry", nullptr, 1},
};

struct NamePair {
  const char* host;
  const char* ldap;
};

// A name without a row passes through unchanged in both directions, so only names that differ or
// need one fixed spelling belong here.
constexpr NamePair kNames[] = {
    {"GUID", "zarvGUID"},
    {"treeName", "zarvTreeName"},
    {"Host Resource Name", "zarvHostResourceName"},
    {"Host Server", "zarvHostServer"},
    {"ZarvVolumeConfValues", "zarvVolumeConfValues"},
    {"linuxZarvMountPoint", "linuxZarvMountPoint"},
    {"Description", "description"},
};

constexpr const char* kOperational[] = {
    "structuralObjectClass", "entryUUID",       "entryCSN",   "creatorsName", "createTimestamp",
    "modifiersName",         "modifyTimestamp", "contextCSN", "entryDN",      "subschemaSubentry",
    "hasSubordinates",       "zarvModifyTime",
};

const StructuralClass* Find(const std::string& ldapClass) {
  for (const StructuralClass& s : kStructural)
    if (SameName(ldapClass, s.ldap)) return &s;
  return nullptr;
}

}  // namespace

std::string HostClassOf(const std::vector<std::string>& classes, const std::string& structural,
                        const std::string& zarvClass) {
  const StructuralClass* best = nullptr;
  // A given structural class decides alone: when the table lacks it the result is "", even if one
  // of the other classes is known.
  if (!structural.empty()) {
    best = Find(structural);
  } else {
    // The strict comparison keeps the earlier class on equal depth. For top, person,
    // inetOrgPerson, top is not found, person (1) is taken, then inetOrgPerson (3) replaces it.
    for (const std::string& c : classes)
      if (const StructuralClass* s = Find(c); s != nullptr && (!best || s->depth > best->depth))
        best = s;
  }
  if (best == nullptr) return "";
  return best->host ? best->host : zarvClass;
}

bool IsAuxiliaryClass(const std::string& ldapClass) {
  // An auxiliary class left out of this list could be taken for the entry's own class in
  // ChooseHostClass's last step, if it comes before the real one.
  static constexpr const char* kAuxiliary[] = {
      "zarvObject",
      "posixAccount",
      "shadowAccount",
      "simpleSecurityObject",
      "dcObject",
      "uidObject",
      "extensibleObject",
      "labeledURIObject",
      "strongAuthenticationUser",
      "userSecurityInformation",
      "certificationAuthority",
      "pkiUser",
      "pkiCA",
      "ieee802Device",
      "bootableDevice",
      "ipHost",
      "referral",
  };
  for (const char* c : kAuxiliary)
    if (SameName(ldapClass, c)) return true;
  return false;
}

ClassChoice ChooseHostClass(const std::vector<std::string>& classes, const std::string& structural,
                            const std::string& zarvClass) {
  ClassChoice choice;
  choice.serverForm =
      classes.size() > 1 || (classes.size() == 1 && !HostClassOf(classes, "", zarvClass).empty());
  // A lone "Server" ends here, since the table has it only as a host name; a lone "groupOfNames"
  // goes on.
  if (!choice.serverForm) return choice;
  choice.hostClass = HostClassOf(classes, structural, zarvClass);
  // A structural class the host does not know is the entry's class: the record's
  // structuralObjectClass, else the first of its classes that is neither top nor an auxiliary.
  if (choice.hostClass.empty() && !structural.empty() && !Find(structural))
    choice.hostClass = structural;
  // Stops at the first class that fits: top, dcObject, alias gives "alias", while top,
  // posixAccount leaves hostClass "" with serverForm set.
  for (size_t k = 0; choice.hostClass.empty() && k < classes.size(); ++k)
    if (!SameName(classes[k], "top") && !IsAuxiliaryClass(classes[k]))
      choice.hostClass = classes[k];
  return choice;
}

std::vector<std::string> LdapClassesOf(const std::string& hostClass, bool* needsZarvClass) {
  *needsZarvClass = false;
  // The first matching row wins, so inetOrgPerson gives zarvUser and not person. The null test
  // must come first, as a std::string cannot be compared with a null pointer.
  for (const StructuralClass& s : kStructural)
    if (s.host != nullptr && hostClass == s.host) return {s.ldap, "zarvObject"};
  *needsZarvClass = true;
  // A host class without a row, such as "alias", survives the round trip only if the caller also
  // writes it as zarvClass, which HostClassOf returns for zarvEntry.
  return {"zarvEntry", "zarvObject"};
}

std::string HostAttributeName(const std::string& ldapName) {
  for (const NamePair& p : kNames)
    if (SameName(ldapName, p.ldap)) return p.host;
  return ldapName;
}

std::string LdapAttributeName(const std::string& hostName) {
  for (const NamePair& p : kNames)
    if (SameName(hostName, p.host)) return p.ldap;
  return hostName;
}

bool IsOperational(const std::string& ldapName) {
  for (const char* name : kOperational)
    if (SameName(ldapName, name)) return true;
  return false;
}

bool IsProjectClass(const std::string& ldapClass) {
  // The size test makes the prefix alone, "zarv", no project class.
  return ldapClass.size() > 4 && SameName(ldapClass.substr(0, 4), "zarv");
}

bool IsTreeClass(const std::string& ldapClass) {
  return SameName(ldapClass, "zarvTree");
}

}  // namespace zhost
