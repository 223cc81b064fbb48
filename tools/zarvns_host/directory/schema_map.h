// How entries of an LDAP server map onto the host's entries, both ways: the
// host class of an entry with several object classes, and the attribute names.
//
// The host's classes carry the LDAP names of the standard classes they stand
// for (organization, organizationalUnit, inetOrgPerson for users, groupOfNames
// for groups, domain, locality, country, device), and names of this system's
// own for the rest (Server, Volume, Root).
//
// The rule for the host class, the same for --directory and --ldap:
//   - an entry with one objectClass value that is not a known structural
//     class below has that class, as written (the host's own LDIF form:
//     "objectClass: Server");
//   - otherwise the class comes from the entry's most specific structural
//     class: its structuralObjectClass when the record carries one (slapcat
//     does), else the known structural class of the longest superclass chain
//     (inetOrgPerson before organizationalPerson before person); top and the
//     auxiliary classes (zarvObject, posixAccount, ...) never decide;
//   - known structural classes and the host classes they give:
//       organization -> organization, organizationalUnit -> organizationalUnit,
//       zarvServer -> Server, zarvVolume -> Volume,
//       zarvUser, person, organizationalPerson, inetOrgPerson, account -> inetOrgPerson,
//       zarvGroup, groupOfNames, groupOfUniqueNames, posixGroup -> groupOfNames,
//       domain, locality, country, device -> the same name,
//       zarvEntry -> the value of its zarvClass;
//     so a host LDIF's one class of those standard names gives the host class
//     of that table row (person alone gives inetOrgPerson);
//   - several classes none of which is known: the entry's structural class is its class, the
//     record's structuralObjectClass or the first class that is neither top nor an auxiliary
//     (organizationalRole, applicationProcess, alias with or without top); none such: the entry
//     cannot be read.
// The server is written the first class of each host class above (zarvUser
// for inetOrgPerson, zarvGroup for groupOfNames: the schema's own classes,
// whose only required attribute is cn).
// Every other attribute stays on the entry under its host name, except the
// server's operational attributes (entryUUID, createTimestamp, ...), which
// describe the server's copy and not the entry, and a value of the naming
// attribute equal to the entry's own name (cn: ada on cn=ada,...), which is
// the name itself.
#pragma once

#include <string>
#include <vector>

namespace zhost {

// The host class of an entry with these objectClass values (several), or ""
// when the rule gives none. `structural` is its structuralObjectClass, or "".
std::string HostClassOf(const std::vector<std::string>& classes, const std::string& structural,
                        const std::string& zarvClass);
// The class an entry of these objectClass values is read with, by the rule above: `serverForm`
// when the values are in the server's form (several, or one known structural class such as
// groupOfNames), and then `hostClass` is the host class the rule gives ("" for none); otherwise the
// one class is the host's own, as written, and `hostClass` is "".
struct ClassChoice {
  bool serverForm = false;
  std::string hostClass;
};
ClassChoice ChooseHostClass(const std::vector<std::string>& classes, const std::string& structural,
                            const std::string& zarvClass);
// The object classes an entry of a host class has on the server (its
// structural class, then zarvObject); `needsZarvClass` when it is zarvEntry.
std::vector<std::string> LdapClassesOf(const std::string& hostClass, bool* needsZarvClass);

// The host's name of an attribute the server names, and the reverse.
std::string HostAttributeName(const std::string& ldapName);
std::string LdapAttributeName(const std::string& hostName);

// The server's operational attributes, and zarvModifyTime (the host's own
// timestamp, kept by the server for it): not attributes of the host's entry.
bool IsOperational(const std::string& ldapName);

// The class that marks the base entry of a server's tree (zarvTree), and
// whether a class is one of the auxiliaries that never decide.
bool IsTreeClass(const std::string& ldapClass);
// The standard schema's auxiliary classes (posixAccount, dcObject, ...) and the project's.
bool IsAuxiliaryClass(const std::string& ldapClass);
// Whether a class is the project's own (zarvUser, zarvObject, ...).
bool IsProjectClass(const std::string& ldapClass);

}  // namespace zhost
