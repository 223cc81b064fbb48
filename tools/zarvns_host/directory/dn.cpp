// Names of entries parsed, compared and cut with libldap's DN parser and writer.
#include "directory/dn.h"

#include <ldap.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <tuple>

#include "base/args.h"
#include "base/ldap_owners.h"
#include "base/mutex.h"
#include "simhost/control.h"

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

// The text with each of `special` and the backslash escaped by a backslash.
void AppendEscaped(std::string& out, const std::string& text, const char* special) {
  for (char c : text) {
    if (c == '\\' || (c != '\0' && std::strchr(special, c) != nullptr)) out += '\\';
    out += c;
  }
}

// One component in the comparable form: each type and value upper-cased, the
// characters that would end or split it escaped, so that equal names give equal
// text and different names different text.
// A multi-valued component's pairs in the one order its every writing gives: by type
// upper-cased, then by value upper-cased, then as written.
std::vector<const LDAPAVA*> InOrder(LDAPRDN rdn) {
  std::vector<const LDAPAVA*> avas;
  for (int k = 0; rdn[k] != nullptr; ++k) avas.push_back(rdn[k]);
  auto key = [](const LDAPAVA* a) {
    return std::make_tuple(UpperCase(Text(a->la_attr)), UpperCase(Text(a->la_value)),
                           Text(a->la_value));
  };
  std::sort(avas.begin(), avas.end(),
            [&](const LDAPAVA* a, const LDAPAVA* b) { return key(a) < key(b); });
  return avas;
}

bool MultiValued(LDAPRDN rdn) {
  return rdn[0] != nullptr && rdn[1] != nullptr;
}

// One component in the comparable form: each type and value upper-cased, the
// characters that would end or split it escaped, so that equal names give equal
// text and different names different text; a multi-valued one's pairs compared
// as a set.
std::string ComponentKey(LDAPRDN rdn) {
  std::string out;
  if (!MultiValued(rdn)) {
    out += UpperCase(Text(rdn[0]->la_attr)) + "=";
    AppendEscaped(out, UpperCase(Text(rdn[0]->la_value)), ",+=");
    return out;
  }
  for (const LDAPAVA* ava : InOrder(rdn)) {
    if (!out.empty()) out += '+';
    out += UpperCase(Text(ava->la_attr)) + "=";
    AppendEscaped(out, UpperCase(Text(ava->la_value)), ",+=");
  }
  return out;
}

// The host's relative name of a component (ParsedDn::rdn).
std::string HostRdn(LDAPRDN rdn) {
  if (!MultiValued(rdn)) return UpperCase(Text(rdn[0]->la_attr)) + "=" + Text(rdn[0]->la_value);
  std::string out;
  for (const LDAPAVA* ava : InOrder(rdn)) {
    if (!out.empty()) out += '+';
    out += UpperCase(Text(ava->la_attr)) + "=";
    AppendEscaped(out, Text(ava->la_value), "+");
  }
  return out;
}

// One component as the host reads it in a name of `delimiters` (".=," dotted, ",." comma): a
// multi-valued one as the host holds it, its escapes escaped again.
void AppendHostComponent(std::string& out, LDAPRDN rdn, const char* delimiters) {
  if (MultiValued(rdn)) {
    AppendEscaped(out, HostRdn(rdn), delimiters);
    return;
  }
  const LDAPAVA* ava = rdn[0];
  out.append(ava->la_attr.bv_val, ava->la_attr.bv_len);
  out += '=';
  AppendEscaped(out, Text(ava->la_value), delimiters);
}

int Count(LDAPDN parts) {
  int n = 0;
  while (parts != nullptr && parts[n] != nullptr) ++n;
  return n;
}

// Whether the last components of `parts` (n of them) are those of `base`.
bool EndsWith(LDAPDN parts, int n, LDAPDN base) {
  int m = Count(base);
  if (m == 0 || n < m) return false;
  for (int k = 0; k < m; ++k)
    if (ComponentKey(parts[n - m + k]) != ComponentKey(base[k])) return false;
  return true;
}

// The host's dotted form of the first n components.
std::string Dotted(LDAPDN parts, int n) {
  std::string out;
  for (int r = 0; r < n; ++r) {
    out += '.';
    AppendHostComponent(out, parts[r], ".=,");
  }
  return out;
}

Mutex servedBaseMu;
std::string servedBase ZARV_GUARDED_BY(servedBaseMu);

}  // namespace

bool SameName(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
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
    if (r == 0) out.rdn = HostRdn(parts[r]);
    if (r == 0) out.multiValued = MultiValued(parts[r]);
    if (r) out.normal += ',';
    if (r == 1) out.parentAt = out.normal.size();
    out.normal += ComponentKey(parts[r]);
  }
  return out;
}

std::vector<NamePart> HostRdnParts(const std::string& rdn) {
  // Split at each '+' not escaped: more than one piece, each "TYPE=value", is a multi-valued name.
  std::vector<NamePart> parts;
  std::string piece;
  auto take = [&parts](const std::string& text) {
    size_t eq = text.find('=');
    if (eq == 0 || eq == std::string::npos) return false;
    for (size_t i = 0; i < eq; ++i)
      if (!std::isalnum(static_cast<unsigned char>(text[i])) && text[i] != '-' && text[i] != '.')
        return false;
    std::string value;
    for (size_t i = eq + 1; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      value += text[i];
    }
    parts.emplace_back(text.substr(0, eq), std::move(value));
    return true;
  };
  bool many = false;
  for (size_t i = 0; i < rdn.size(); ++i) {
    if (rdn[i] == '\\' && i + 1 < rdn.size()) {
      piece.append(rdn, i, 2);
      ++i;
    } else if (rdn[i] == '+') {
      many = true;
      if (!take(piece)) break;
      piece.clear();
    } else {
      piece += rdn[i];
    }
  }
  if (many && take(piece)) return parts;
  // One pair: the value is the rest as it is.
  size_t eq = rdn.find('=');
  if (eq == std::string::npos) return {NamePart{"", rdn}};
  return {NamePart{rdn.substr(0, eq), rdn.substr(eq + 1)}};
}

std::vector<NamePart> NamingOf(uint32_t id) {
  std::string dn = simhost::DistName(id);  // ".CN=Smith\, John.OU=x.O=y.T."
  if (dn.size() < 2 || dn[0] != '.' || dn.find('=') == std::string::npos) return {};
  // The relative name as the host holds it, the host's escapes of its delimiters resolved.
  std::string rdn;
  for (size_t i = 1; i < dn.size() && dn[i] != '.'; ++i) {
    if (dn[i] == '\\' && i + 1 < dn.size()) ++i;
    rdn += dn[i];
  }
  return HostRdnParts(rdn);
}

std::optional<std::string> BelowBase(const std::string& dn, const std::string& base,
                                     std::string* problem) {
  // A server writes every name below its base with the base as it writes the
  // base entry's own name: then the text before it is the name, when the comma
  // before it is not escaped (an even run of backslashes before it).
  size_t at = dn.size() - std::min(dn.size(), base.size());
  if (!base.empty() && at > 1 && dn[at - 1] == ',' &&
      strcasecmp(dn.c_str() + at, base.c_str()) == 0) {
    size_t slashes = 0;
    while (slashes + 1 < at && dn[at - 2 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 0) return dn.substr(0, at - 1);
  }
  if (!ParseDn(dn, problem)) return std::nullopt;
  // Otherwise the last components, compared in their normal forms, are the base's.
  DnPtr parts = Parse(dn), baseParts = Parse(base);
  LDAPDN components = parts.get();
  int n = Count(components), m = Count(baseParts.get());
  if (n <= m || !EndsWith(components, n, baseParts.get())) {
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

void SetServedBase(const std::string& base) {
  MutexLock lock(servedBaseMu);
  servedBase = base;
}

namespace {

// How many of the name's components are below the served base: all of them
// for a name written without it.
int BelowServedBase(LDAPDN parts) {
  std::string base;
  {
    MutexLock lock(servedBaseMu);
    base = servedBase;
  }
  int n = Count(parts);
  DnPtr baseParts = Parse(base);
  if (baseParts && EndsWith(parts, n, baseParts.get())) n -= Count(baseParts.get());
  return n;
}

}  // namespace

std::string HostName(const std::string& dn) {
  DnPtr parsed = Parse(dn);
  if (!parsed) return "";
  LDAPDN parts = parsed.get();
  int n = BelowServedBase(parts);
  std::string out;
  for (int r = 0; r < n; ++r) {
    if (r) out += ',';
    AppendHostComponent(out, parts[r], ",.");
  }
  return out;
}

std::string ComparableName(const std::string& dn) {
  DnPtr parsed = Parse(dn);
  if (!parsed) return "";
  int n = BelowServedBase(parsed.get());
  std::string out;
  for (int r = 0; r < n; ++r) out += (r ? "," : "") + ComponentKey(parsed.get()[r]);
  return out;
}

uint32_t ParseEntry(const std::string& text) {
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') return ParseU32(text, "entry ID");
  // A name libldap reads is looked up by its components, the base's cut off;
  // the host's own forms are the host's to read.
  if (DnPtr parsed = Parse(text)) {
    int n = BelowServedBase(parsed.get());
    if (n == 0) return simhost::RootEntry();
    if (auto id = simhost::FindEntry(Dotted(parsed.get(), n))) return *id;
  }
  if (auto id = simhost::FindEntry(text)) return *id;
  throw UsageError("no entry named '" + text + "' in the directory");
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
  return Dotted(parsed.get(), Count(parsed.get()));
}

}  // namespace zhost
