// Showing the host's entries: records, values as text, the filter's view.
#include "commands/entry_view.h"

#include <strings.h>

#include <cstring>

#include "base/args.h"
#include "simhost/control.h"

namespace zhost {

namespace {

bool IsGuid(const std::string& attr) {
  return strcasecmp(attr.c_str(), "GUID") == 0;
}

// An empty list accepts nothing, and "*" accepts every attribute, secret ones too, so callers test
// for secrets separately.
bool Wanted(const std::vector<std::string>& names, const std::string& attr) {
  for (const std::string& n : names)
    if (n == "*" || strcasecmp(n.c_str(), attr.c_str()) == 0) return true;
  return false;
}

}  // namespace

// The order of the tests matters. A GUID is recognised by attribute name and size first, because
// 16 bytes that happen to end in two zeros would otherwise pass for a string in the last test.
std::optional<std::string> ValueText(const std::string& attr,
                                     const simhost::AttributeValues::Item& v) {
  const auto& b = v.bytes;
  if (IsGuid(attr) && b.size() == 16) return GuidText(b.data());
  // Size alone would not do: a one-character string with its terminator is also four bytes long,
  // and only the syntax tells the two apart.
  if (b.size() == 4 && v.syntax == 8) {
    uint32_t n;
    std::memcpy(&n, b.data(), 4);
    return std::to_string(n);
  }
  // Strings are recognised by their bytes, not by their syntax: an even length that ends in a zero
  // UTF-16 unit. Eight bytes holding "ada" and its terminator give 8 / 2 - 1 = 3 units; a
  // terminator alone gives an empty string, which is still a value.
  if (b.size() >= 2 && b.size() % 2 == 0 && b[b.size() - 1] == 0 && b[b.size() - 2] == 0) {
    std::u16string s(b.size() / 2 - 1, u'\0');
    std::memcpy(s.data(), b.data(), s.size() * 2);
    return simhost::Utf8(s);
  }
  return std::nullopt;
}

Value StoredValue(const std::string& attr, const simhost::AttributeValues::Item& v) {
  if (auto text = ValueText(attr, v)) {
    // Four bytes of syntax 8 got their text from the decimal branch of ValueText, so the
    // conversion cannot fail. It goes through long long because values up to 4294967295 do not fit
    // an int.
    if (v.syntax == 8 && v.bytes.size() == 4) return Value::Int(std::stoll(*text));
    return Value::Text(*text);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex = "0x";
  // The high half of each byte comes first, so 10 is written "0a"; a value without bytes becomes a
  // bare "0x".
  for (uint8_t c : v.bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return Value::Text(hex);
}

bool IsSecretAttribute(const std::string& name) {
  for (const char* secret :
       {"userPassword", "authPassword", "sambaNTPassword", "sambaLMPassword", "unicodePwd",
        "krbPrincipalKey", "userPKCS12", "msDS-KeyCredentialLink"})
    if (strcasecmp(name.c_str(), secret) == 0) return true;
  return false;
}

Value ShownEntry(uint32_t id, bool withAttributes, bool showSecrets) {
  Value r = Value::Record();
  r.Add("id", Value::Int(id));
  r.Add("dn", Value::Text(simhost::DistName(id)));
  r.Add("class", Value::Text(simhost::ObjectClassOf(id)));
  if (simhost::IsRemoteOnly(id)) r.Add("remote_only", Value::Bool(true));
  // This is the host's cached UID, kept apart from the uidNumber attribute because the two can
  // differ: set-uid changes the attribute and leaves the cache alone.
  if (auto uid = simhost::CachedUid(id)) r.Add("uid_cached", Value::Int(*uid));
  if (!withAttributes) {
    // The test for an empty value list is what makes values[0] valid here; only the first value is
    // shown.
    for (const auto& a : simhost::AttributesOf(id))
      if ((IsGuid(a.name) || strcasecmp(a.name.c_str(), "uidNumber") == 0) && !a.values.empty())
        r.Add(a.name == "GUID" ? "guid" : "uid", StoredValue(a.name, a.values[0]));
    return r;
  }
  r.Add("parent", Value::Int(simhost::ParentOf(id)));
  Value attrs = Value::List();
  for (const auto& a : simhost::AttributesOf(id)) {
    if (a.values.empty() || (!showSecrets && IsSecretAttribute(a.name))) continue;
    Value values = Value::List();
    for (const auto& v : a.values) values.items.push_back(StoredValue(a.name, v));
    Value one = Value::Record();
    one.Add("name", Value::Text(a.name));
    one.Add("schema_id", Value::Int(a.id));
    one.Add("values", values);
    attrs.items.push_back(one);
  }
  r.Add("attributes", attrs);
  return r;
}

// Naming a secret attribute outright does not bring it in; only showSecrets does.
Value ShownEntryWith(uint32_t id, const std::vector<std::string>& attributes, bool showSecrets) {
  Value r = Value::Record();
  r.Add("id", Value::Int(id));
  r.Add("dn", Value::Text(simhost::DistName(id)));
  // An entry that keeps the server's classes shows them (an attribute of the entry) instead.
  if (Wanted(attributes, "objectClass") && simhost::StringValues(id, "objectClass").empty())
    r.Add("objectClass", Value::Text(simhost::ObjectClassOf(id)));
  // An empty type has to be ruled out by itself, since "*" would accept it and add a field without
  // a name.
  for (const auto& [type, value] : NamingOf(id))
    if (!type.empty() && Wanted(attributes, type)) r.Add(type, Value::Text(value));
  for (const auto& a : simhost::AttributesOf(id)) {
    if (a.values.empty() || !Wanted(attributes, a.name)) continue;
    if (!showSecrets && IsSecretAttribute(a.name)) continue;
    // A single value stands bare and several stand in a list, so whoever reads the record must
    // accept both forms.
    if (a.values.size() == 1) {
      r.Add(a.name, StoredValue(a.name, a.values[0]));
      continue;
    }
    Value values = Value::List();
    for (const auto& v : a.values) values.items.push_back(StoredValue(a.name, v));
    r.Add(a.name, values);
  }
  return r;
}

FilterEntry FilterView(uint32_t id, const std::vector<AttributeValue>& baseValues) {
  FilterEntry e;
  // The base values count for the root entry alone; for any other id they are ignored.
  if (id == simhost::RootEntry())
    for (const AttributeValue& v : baseValues) e.attributes.push_back({v.name, {v.value}});
  e.attributes.push_back({"objectClass", {simhost::ObjectClassOf(id)}});
  for (const auto& [type, value] : NamingOf(id))
    if (!type.empty()) e.attributes.push_back({type, {value}});
  for (const auto& a : simhost::AttributesOf(id)) {
    FilterEntry::Attribute fa{a.name, {}, false};
    // Values without a text form are dropped, yet the attribute is still added, if need be with no
    // values. One four-byte number is enough to mark the whole attribute numeric.
    for (const auto& v : a.values) {
      if (auto text = ValueText(a.name, v)) fa.values.push_back(*text);
      fa.numeric = fa.numeric || (v.syntax == 8 && v.bytes.size() == 4);
    }
    e.attributes.push_back(std::move(fa));
  }
  return e;
}

}  // namespace zhost
