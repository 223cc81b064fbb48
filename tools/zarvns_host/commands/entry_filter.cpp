// Filters: libldap's encoding of the text, liblber's decoding of the encoding.
#include "commands/entry_filter.h"

#include <lber.h>
#include <ldap.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/args.h"
#include "base/ldap_owners.h"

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

std::unique_ptr<Node> Decode(BerElement* ber, const std::string& filter, int depth) {
  if (depth > 64) Refuse(filter, "nested too deeply");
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
    case LDAP_FILTER_EQUALITY:
    case LDAP_FILTER_GE:
    case LDAP_FILTER_LE:
    case LDAP_FILTER_APPROX:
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

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A value in whole decimal digits, as a number.
bool Number(const std::string& s, long long* out) {
  if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *out = std::atoll(s.c_str());
  return true;
}

// -1, 0, 1: the value against the assertion.
int Compare(const std::string& value, const std::string& assertion, bool numeric) {
  long long a = 0, b = 0;
  if (numeric && Number(value, &a) && Number(assertion, &b)) return a < b ? -1 : a > b ? 1 : 0;
  int c = strcasecmp(value.c_str(), assertion.c_str());
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool Substrings(const std::string& value, const Node& n) {
  std::string v = Lower(value);
  size_t at = 0;
  for (size_t i = 0; i < n.pieces.size(); ++i) {
    std::string piece = Lower(n.pieces[i].second);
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

bool Evaluate(const Node& n, const FilterEntry& e) {
  switch (n.tag) {
    case LDAP_FILTER_AND:
      return std::all_of(n.children.begin(), n.children.end(),
                         [&](const auto& c) { return Evaluate(*c, e); });
    case LDAP_FILTER_OR:
      return std::any_of(n.children.begin(), n.children.end(),
                         [&](const auto& c) { return Evaluate(*c, e); });
    case LDAP_FILTER_NOT:
      return !Evaluate(*n.children[0], e);
    default:
      break;
  }
  for (const FilterEntry::Attribute& a : e.attributes) {
    if (strcasecmp(a.name.c_str(), n.attribute.c_str()) != 0) continue;
    if (n.tag == LDAP_FILTER_PRESENT) return !a.values.empty();
    for (const std::string& v : a.values) {
      bool match = false;
      switch (n.tag) {
        case LDAP_FILTER_GE:
          match = Compare(v, n.value, a.numeric) >= 0;
          break;
        case LDAP_FILTER_LE:
          match = Compare(v, n.value, a.numeric) <= 0;
          break;
        case LDAP_FILTER_SUBSTRINGS:
          match = Substrings(v, n);
          break;
        default:  // equality, approximate
          match = Compare(v, n.value, a.numeric) == 0;
      }
      if (match) return true;
    }
  }
  return false;
}

}  // namespace

EntryFilter::EntryFilter(const std::string& text) {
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
  return Evaluate(*root_, entry);
}

}  // namespace zhost
