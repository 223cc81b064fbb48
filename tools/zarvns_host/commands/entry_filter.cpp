// Filters: libldap's encoding of the text, liblber's decoding of the encoding.
#include "commands/entry_filter.h"

#include <lber.h>
#include <ldap.h>
#include <locale.h>
#include <strings.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "base/args.h"
#include "base/ldap_owners.h"
#include "directory/dn.h"
#include "simhost/control.h"

namespace zhost {

struct EntryFilter::Node {
  ber_tag_t tag = 0;
  std::string attribute, value;
  std::vector<std::pair<ber_tag_t, std::string>> pieces;  // substrings: initial, any, final
  std::vector<std::unique_ptr<Node>> children;            // and, or, not
};

namespace {

using Node = EntryFilter::Node;

// The filter's encoding in a BER element: libldap writes it as the value of an
// assertion control, which is exactly an RFC 4511 Filter.
struct Encoded {
  LdapPtr ld;
  OwnedBerval value;
};

std::string Text(const berval& b) {
  return b.bv_val == nullptr ? std::string() : std::string(b.bv_val, b.bv_len);
}

[[noreturn]] void Refuse(const std::string& filter, const std::string& why) {
  throw UsageError("malformed filter '" + filter + "': " + why);
}

// The deepest nesting of filters taken: an item inside 64 and, or and not.
constexpr int kMaxDepth = 64;

// The deepest nesting of parentheses in a filter's text. A value holds a parenthesis only
// escaped (\28, \29), so every one counts.
int Nesting(const std::string& text) {
  int depth = 0, deepest = 0;
  for (char c : text) {
    if (c == '(') deepest = std::max(deepest, ++depth);
    if (c == ')') --depth;
  }
  return deepest;
}

std::unique_ptr<Node> Decode(BerElement* ber, const std::string& filter, int depth) {
  if (depth > kMaxDepth) Refuse(filter, "nested too deeply");
  auto node = std::make_unique<Node>();
  ber_len_t length = 0;
  node->tag = ber_peek_tag(ber, &length);
  berval attribute{}, value{};
  switch (node->tag) {
    case LDAP_FILTER_AND:
    case LDAP_FILTER_OR: {
      char* last = nullptr;
      for (ber_tag_t t = ber_first_element(ber, &length, &last); t != LBER_DEFAULT;
           t = ber_next_element(ber, &length, last))
        node->children.push_back(Decode(ber, filter, depth + 1));
      break;
    }
    case LDAP_FILTER_NOT:
      if (ber_skip_tag(ber, &length) == LBER_DEFAULT) Refuse(filter, "cannot be decoded");
      node->children.push_back(Decode(ber, filter, depth + 1));
      break;
    case LDAP_FILTER_APPROX:
      Refuse(filter,
             "approximate matches (~=) are not supported: the server matches them by how words "
             "sound, which the host cannot answer alike; a substring filter (cn=*muller*) is "
             "matched as the server matches it");
    case LDAP_FILTER_EQUALITY:
    case LDAP_FILTER_GE:
    case LDAP_FILTER_LE:
      if (ber_scanf(ber, "{mm}", &attribute, &value) == LBER_ERROR)
        Refuse(filter, "cannot be decoded");
      node->attribute = Text(attribute);
      node->value = Text(value);
      break;
    case LDAP_FILTER_PRESENT:
      if (ber_scanf(ber, "m", &attribute) == LBER_ERROR) Refuse(filter, "cannot be decoded");
      node->attribute = Text(attribute);
      break;
    case LDAP_FILTER_SUBSTRINGS: {
      if (ber_scanf(ber, "{m", &attribute) == LBER_ERROR) Refuse(filter, "cannot be decoded");
      node->attribute = Text(attribute);
      char* last = nullptr;
      for (ber_tag_t t = ber_first_element(ber, &length, &last); t != LBER_DEFAULT;
           t = ber_next_element(ber, &length, last)) {
        if (ber_scanf(ber, "m", &value) == LBER_ERROR) Refuse(filter, "cannot be decoded");
        node->pieces.emplace_back(t, Text(value));
      }
      if (ber_scanf(ber, "}") == LBER_ERROR) Refuse(filter, "cannot be decoded");
      break;
    }
    case LDAP_FILTER_EXT:
      Refuse(filter, "extensible matches (:=) are not supported");
    default:
      Refuse(filter, "cannot be decoded");
  }
  return node;
}

// How the server matches a value of an attribute type: the standard types by
// their schema's matching rules; the host's own (kOwn) as the host has always
// matched them, without letter case and numbers as numbers.
// kCaseExactWhole: case-exact with no substring rule (paths, shells).
enum class Rule {
  kOwn,
  kCaseIgnore,
  kCaseExact,
  kCaseExactWhole,
  kTelephone,
  kInteger,
  kDn,
  kIdentifier
};

struct TypeRule {
  const char* name;
  Rule rule;
};

constexpr TypeRule kRules[] = {
    {"cn", Rule::kCaseIgnore},
    {"commonName", Rule::kCaseIgnore},
    {"sn", Rule::kCaseIgnore},
    {"surname", Rule::kCaseIgnore},
    {"givenName", Rule::kCaseIgnore},
    {"gn", Rule::kCaseIgnore},
    {"initials", Rule::kCaseIgnore},
    {"displayName", Rule::kCaseIgnore},
    {"description", Rule::kCaseIgnore},
    {"title", Rule::kCaseIgnore},
    {"o", Rule::kCaseIgnore},
    {"ou", Rule::kCaseIgnore},
    {"l", Rule::kCaseIgnore},
    {"st", Rule::kCaseIgnore},
    {"street", Rule::kCaseIgnore},
    {"postalCode", Rule::kCaseIgnore},
    {"uid", Rule::kCaseIgnore},
    {"dc", Rule::kCaseIgnore},
    {"mail", Rule::kCaseIgnore},
    {"gecos", Rule::kCaseIgnore},
    {"employeeNumber", Rule::kCaseIgnore},
    {"employeeType", Rule::kCaseIgnore},
    {"departmentNumber", Rule::kCaseIgnore},
    {"businessCategory", Rule::kCaseIgnore},
    {"roomNumber", Rule::kCaseIgnore},
    {"homeDirectory", Rule::kCaseExactWhole},
    {"loginShell", Rule::kCaseExactWhole},
    {"memberUid", Rule::kCaseExact},
    {"telephoneNumber", Rule::kTelephone},
    {"facsimileTelephoneNumber", Rule::kTelephone},
    {"homePhone", Rule::kTelephone},
    {"mobile", Rule::kTelephone},
    {"pager", Rule::kTelephone},
    {"uidNumber", Rule::kInteger},
    {"gidNumber", Rule::kInteger},
    {"member", Rule::kDn},
    {"uniqueMember", Rule::kDn},
    {"owner", Rule::kDn},
    {"seeAlso", Rule::kDn},
    {"manager", Rule::kDn},
    {"roleOccupant", Rule::kDn},
    {"secretary", Rule::kDn},
    {"objectClass", Rule::kIdentifier},
};

Rule RuleOf(const std::string& type) {
  for (const TypeRule& r : kRules)
    if (strcasecmp(r.name, type.c_str()) == 0) return r.rule;
  return Rule::kOwn;
}

// The standard names of one type (the schema's aliases).
bool SameType(const std::string& a, const std::string& b) {
  static constexpr const char* kAliases[][2] = {
      {"cn", "commonName"}, {"sn", "surname"}, {"gn", "givenName"}};
  if (strcasecmp(a.c_str(), b.c_str()) == 0) return true;
  for (const auto& pair : kAliases)
    if ((strcasecmp(a.c_str(), pair[0]) == 0 && strcasecmp(b.c_str(), pair[1]) == 0) ||
        (strcasecmp(a.c_str(), pair[1]) == 0 && strcasecmp(b.c_str(), pair[0]) == 0))
      return true;
  return false;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Unicode's lower case of every character of the Basic Multilingual Plane
// (the C.UTF-8 locale's), for the server's case-insensitive matching; text
// that is not UTF-8, by its ASCII case.
std::string Fold(const std::string& s) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::u16string units = simhost::U(s);
  if (utf8 == nullptr || simhost::Utf8(units) != s) return Lower(s);
  for (char16_t& c : units)
    if (c < 0xD800 || c >= 0xE000) c = static_cast<char16_t>(towlower_l(c, utf8));
  return simhost::Utf8(units);
}

// Insignificant spaces: none at either end, one for every run inside.
std::string Spaces(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A value (or a substring piece, `piece`) in the form the type's rule compares.
std::string Prepared(Rule rule, const std::string& v, bool piece) {
  switch (rule) {
    case Rule::kCaseIgnore:
      return piece ? Fold(v) : Spaces(Fold(v));
    case Rule::kCaseExact:
    case Rule::kCaseExactWhole:
      return piece ? v : Spaces(v);
    case Rule::kTelephone: {
      std::string out;
      for (char c : Fold(v))
        if (c != ' ' && c != '-') out += c;
      return out;
    }
    case Rule::kDn: {
      std::string problem;
      std::optional<ParsedDn> name = ParseDn(v, &problem);
      return name ? name->normal : v;
    }
    default:
      return Lower(v);
  }
}

// A value in whole decimal digits (a sign allowed for an integer), as a number.
bool Number(const std::string& s, long long* out, bool sign = false) {
  size_t start = sign && !s.empty() && s[0] == '-' ? 1 : 0;
  if (s.size() == start || s.size() > 18 + start ||
      s.find_first_not_of("0123456789", start) != std::string::npos)
    return false;
  *out = std::atoll(s.c_str());
  return true;
}

// A filter item's answer on an entry: true, false or undefined (a rule the
// type does not have, a value the rule cannot read), as RFC 4511 evaluates.
enum class Answer { kFalse, kTrue, kUndefined };

Answer Of(bool b) {
  return b ? Answer::kTrue : Answer::kFalse;
}

bool Substrings(const std::string& v, const Node& n, Rule rule) {
  size_t at = 0;
  for (size_t i = 0; i < n.pieces.size(); ++i) {
    std::string piece = Prepared(rule, n.pieces[i].second, true);
    switch (n.pieces[i].first) {
      case LDAP_SUBSTRING_INITIAL:
        if (v.compare(0, piece.size(), piece) != 0) return false;
        at = piece.size();
        break;
      case LDAP_SUBSTRING_ANY: {
        size_t found = v.find(piece, at);
        if (found == std::string::npos) return false;
        at = found + piece.size();
        break;
      }
      default:  // final
        if (v.size() < at + piece.size() ||
            v.compare(v.size() - piece.size(), piece.size(), piece) != 0)
          return false;
    }
  }
  return true;
}

// One value against one item, by the type's rule.
Answer ValueAnswer(const Node& n, const std::string& value, Rule rule, bool numeric) {
  long long a = 0, b = 0;
  if (rule == Rule::kInteger || (rule == Rule::kOwn && numeric)) {
    if (n.tag == LDAP_FILTER_SUBSTRINGS) return Of(Substrings(Lower(value), n, rule));
    if (!Number(value, &a, true) || !Number(n.value, &b, true)) return Answer::kUndefined;
    if (n.tag == LDAP_FILTER_GE) return Of(a >= b);
    if (n.tag == LDAP_FILTER_LE) return Of(a <= b);
    return Of(a == b);
  }
  if (n.tag == LDAP_FILTER_SUBSTRINGS) return Of(Substrings(Prepared(rule, value, false), n, rule));
  if (n.tag == LDAP_FILTER_GE || n.tag == LDAP_FILTER_LE) {
    int c = strcasecmp(value.c_str(), n.value.c_str());
    return Of(n.tag == LDAP_FILTER_GE ? c >= 0 : c <= 0);
  }
  return Of(Prepared(rule, value, false) == Prepared(rule, n.value, false));
}

// Whether the type's rules answer the item at all: a standard type without an
// ordering or a substring rule makes the item undefined on every entry, as on the server.
bool Answerable(const Node& n, Rule rule) {
  if (n.tag == LDAP_FILTER_GE || n.tag == LDAP_FILTER_LE)
    return rule == Rule::kOwn || rule == Rule::kInteger;
  if (n.tag == LDAP_FILTER_SUBSTRINGS)
    return rule != Rule::kInteger && rule != Rule::kDn && rule != Rule::kIdentifier &&
           rule != Rule::kCaseExactWhole;
  return true;
}

Answer Evaluate(const Node& n, const FilterEntry& e) {
  switch (n.tag) {
    case LDAP_FILTER_AND: {
      Answer out = Answer::kTrue;
      for (const auto& c : n.children) {
        Answer a = Evaluate(*c, e);
        if (a == Answer::kFalse) return a;
        if (a == Answer::kUndefined) out = a;
      }
      return out;
    }
    case LDAP_FILTER_OR: {
      Answer out = Answer::kFalse;
      for (const auto& c : n.children) {
        Answer a = Evaluate(*c, e);
        if (a == Answer::kTrue) return a;
        if (a == Answer::kUndefined) out = a;
      }
      return out;
    }
    case LDAP_FILTER_NOT: {
      Answer a = Evaluate(*n.children[0], e);
      return a == Answer::kUndefined ? a : Of(a == Answer::kFalse);
    }
    default:
      break;
  }
  Rule rule = RuleOf(n.attribute);
  if (!Answerable(n, rule)) return Answer::kUndefined;
  Answer out = Answer::kFalse;
  for (const FilterEntry::Attribute& a : e.attributes) {
    if (!SameType(a.name, n.attribute)) continue;
    // Present with any value, also one that has no text form.
    if (n.tag == LDAP_FILTER_PRESENT) return Answer::kTrue;
    for (const std::string& v : a.values) {
      Answer answer = ValueAnswer(n, v, rule, a.numeric);
      if (answer == Answer::kTrue) return answer;
      if (answer == Answer::kUndefined) out = answer;
    }
  }
  return out;
}

}  // namespace

EntryFilter::EntryFilter(const std::string& text) {
  // libldap's encoder recurses once per level, without a limit: the depth is checked first, so
  // that a filter nested without end is refused rather than overflowing the stack.
  if (Nesting(text) > kMaxDepth + 1) Refuse(text.substr(0, 64) + "...", "nested too deeply");
  Encoded encoded;
  // No server is contacted: the handle only carries the encoder's options.
  if (ldap_initialize(encoded.ld.out(), nullptr) != LDAP_SUCCESS)
    throw UsageError("cannot prepare the filter encoder");
  std::string copy = text;
  int rc = ldap_create_assertion_control_value(encoded.ld.get(), copy.data(), encoded.value.out());
  if (rc != LDAP_SUCCESS) Refuse(text, ldap_err2string(rc));
  // ber_init copies the value: the element owns its own buffer.
  BerPtr ber(ber_init(&encoded.value.get()));
  if (!ber) Refuse(text, "cannot be decoded");
  root_ = Decode(ber.get(), text, 0);
}

EntryFilter::~EntryFilter() = default;
EntryFilter::EntryFilter(EntryFilter&&) noexcept = default;

bool EntryFilter::Matches(const FilterEntry& entry) const {
  return Evaluate(*root_, entry) == Answer::kTrue;
}

}  // namespace zhost
