// Names of entries parsed, compared and cut with libldap's DN parser and writer.
#include "directory/dn.h"

#include <ldap.h>
#include <strings.h>

#include <algorithm>
#include <cctype>

#include "base/ldap_owners.h"

namespace zhost {

namespace {

// Null for a malformed DN, and for the empty one.
DnPtr Parse(const std::string& dn) {
  DnPtr parsed;
  if (ldap_str2dn(dn.c_str(), parsed.out(), LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) return nullptr;
  return parsed;
}

std::string Text(const berval& v) {
  return std::string(v.bv_val, v.bv_len);
}

}  // namespace

bool SameName(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

std::string UpperCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::optional<ParsedDn> ParseDn(const std::string& dn, std::string* problem) {
  DnPtr parsed = Parse(dn);
  if (!parsed || parsed.get()[0] == nullptr) {
    *problem = "malformed DN '" + dn + "'";
    return std::nullopt;
  }
  LDAPDN parts = parsed.get();
  ParsedDn out;
  for (int r = 0; parts[r] != nullptr; ++r) {
    if (parts[r][0] == nullptr || parts[r][1] != nullptr) {
      *problem = "DN '" + dn + "': multi-valued names are not supported";
      return std::nullopt;
    }
    const LDAPAVA* ava = parts[r][0];
    if (r == 0) out.rdn = UpperCase(Text(ava->la_attr)) + "=" + Text(ava->la_value);
    if (r) out.normal += ',';
    if (r == 1) out.parentAt = out.normal.size();
    out.normal += UpperCase(Text(ava->la_attr)) + "=" + UpperCase(Text(ava->la_value));
  }
  return out;
}

std::optional<std::string> BelowBase(const std::string& dn, const std::string& base,
                                     std::string* problem) {
  // A server writes every name below its base with the base as it writes the
  // base entry's own name: then the text before it is the name.
  size_t at = dn.size() - std::min(dn.size(), base.size());
  if (!base.empty() && at > 1 && dn[at - 1] == ',' && dn[at - 2] != '\\' &&
      strcasecmp(dn.c_str() + at, base.c_str()) == 0)
    return dn.substr(0, at - 1);
  if (!ParseDn(dn, problem)) return std::nullopt;
  // Otherwise the last components, compared in their normal forms, are the base's.
  DnPtr parts = Parse(dn), baseParts = Parse(base);
  LDAPDN components = parts.get();
  int n = 0, m = 0;
  while (components[n] != nullptr) ++n;
  while (baseParts && baseParts.get()[m] != nullptr) ++m;
  bool below = m > 0 && n > m;
  for (int k = 0; below && k < m; ++k) {
    const LDAPAVA* a = components[n - m + k][0];
    const LDAPAVA* b = baseParts.get()[k][0];
    below = b != nullptr && baseParts.get()[k][1] == nullptr &&
            UpperCase(Text(a->la_attr)) == UpperCase(Text(b->la_attr)) &&
            UpperCase(Text(a->la_value)) == UpperCase(Text(b->la_value));
  }
  if (!below) {
    *problem = "'" + dn + "' is not below the base entry";
    return std::nullopt;
  }
  // The components of the base are cut off for the writing, and put back for the free.
  LDAPRDN cut = components[n - m];
  components[n - m] = nullptr;
  TextPtr text;
  int rc = ldap_dn2str(components, text.out(), LDAP_DN_FORMAT_LDAPV3);
  components[n - m] = cut;
  if (rc != LDAP_SUCCESS || text == nullptr) {
    *problem = "malformed DN '" + dn + "'";
    return std::nullopt;
  }
  return std::string(text.get());
}

std::string ParentDn(const std::string& dn) {
  DnPtr parsed = Parse(dn);
  if (!parsed) return "";
  LDAPDN parts = parsed.get();
  if (parts[0] == nullptr || parts[1] == nullptr) return "";
  TextPtr text;
  if (ldap_dn2str(parts + 1, text.out(), LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !text) return "";
  return std::string(text.get());
}

std::string DottedName(const std::string& dn) {
  DnPtr parsed = Parse(dn);
  if (!parsed) return "";
  LDAPDN parts = parsed.get();
  std::string out;
  for (int r = 0; parts[r] != nullptr; ++r) {
    const LDAPAVA* ava = parts[r][0];
    out += '.';
    out.append(ava->la_attr.bv_val, ava->la_attr.bv_len);
    out += '=';
    for (ber_len_t k = 0; k < ava->la_value.bv_len; ++k) {
      char c = ava->la_value.bv_val[k];
      if (c == '.' || c == '=' || c == '\\' || c == ',') out += '\\';
      out += c;
    }
  }
  return out;
}

}  // namespace zhost
