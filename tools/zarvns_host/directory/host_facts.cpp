// The grammar of the host's facts on an entry: object class, GUID, UID and the host* lines.
#include "directory/host_facts.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <utility>

#include "base/args.h"
#include "directory/dn.h"
#include "directory/error.h"

namespace zhost {

namespace {

// Turns a record's values into the host's facts: FactOf finds which fact a type's name stands for,
// and ReadFact stores the value in that fact's place on the entry. ReadFact parses through a
// FactReader, which ties each refusal to the value's source and line. Second values are mostly
// caught by what the entry already holds, so one entry's values must be read into the same
// DirectoryEntry. References to other entries are only collected, not resolved.
class FactReader {
 public:
  FactReader(const std::string& source, const AttributeValue& v, const ValueLine& where)
      : source_(source), v_(v), where_(where) {}

  [[noreturn]] void Fail(const std::string& what) const { FailAt(source_, where_.line, what); }

  // A typed value: the parser's refusal, at the line.
  template <typename F>
  auto Typed(F parse) const -> decltype(parse()) {
    // The parsers throw UsageError, which knows no source or line; other exceptions pass through
    // unchanged. Fail does not return, so the catch needs no value.
    try {
      return parse();
    } catch (const UsageError& err) {
      Fail(err.what());
    }
  }

  bool Flag() const {
    if (SameName(v_.value, "TRUE")) return true;
    if (SameName(v_.value, "FALSE")) return false;
    Fail(v_.name + " takes TRUE or FALSE, not '" + v_.value + "'");
  }

  HostConnection Connection() const {
    // Words may come in any order and repeat: a later auth= replaces an earlier one, and an empty
    // value gives a connection with the defaults. "auth=3" hands "3" to the parser.
    HostConnection c;
    std::istringstream words(v_.value);
    for (std::string w; words >> w;) {
      if (SameName(w, "console"))
        c.console = true;
      else if (SameName(w, "supervisor"))
        c.supervisor = true;
      else if (SameName(w, "zarv"))
        c.zarv = true;
      else if (w.rfind("auth=", 0) == 0)
        c.authLevel = Typed([&] { return ParseDecimalI32(w.substr(5), "authentication level"); });
      else
        Fail("hostConnection takes console, supervisor, zarv and auth=N, not '" + w + "'");
    }
    return c;
  }

 private:
  // References, not copies: the arguments must outlive the reader, and v_ must not be read once
  // the value has been moved out.
  const std::string& source_;
  const AttributeValue& v_;
  const ValueLine& where_;
};

// A decimal integer (a sign allowed) outside the 32-bit UIDs: negative, or above 4294967295.
bool OutOfRange(const std::string& text) {
  size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // Empty text or a lone sign is no number, so it is left to the parser, as is text with a
  // non-digit below.
  if (at == text.size()) return false;
  for (size_t k = at; k < text.size(); ++k)
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
  // Leading zeros go, so that length tells size: "0004294967296" becomes ten digits that sort
  // above "4294967295" and is out of range. "-0" comes down to "0" and is not.
  size_t first = text.find_first_not_of('0', at);
  std::string digits = first == std::string::npos ? "0" : text.substr(first);
  if (text[0] == '-') return digits != "0";
  return digits.size() > 10 || (digits.size() == 10 && digits > "4294967295");
}

}  // namespace

Fact FactOf(const std::string& hostName) {
  static constexpr std::pair<const char*, Fact> kFacts[] = {
      {"changetype", Fact::kChangeType},
      {"dn", Fact::kDn},
      {"objectClass", Fact::kObjectClass},
      {"GUID", Fact::kGuid},
      {"uidNumber", Fact::kUid},
      {"hostServer", Fact::kServer},
      {"hostRemoteOnly", Fact::kRemoteOnly},
      {"hostManages", Fact::kManages},
      {"hostSecurityEquals", Fact::kSecurityEquals},
      {"hostAnswersUid", Fact::kAnswersUid},
      {"hostConnection", Fact::kConnection},
      {"hostVolume", Fact::kVolume},
      {"hostMountPath", Fact::kMountPath},
  };
  for (const auto& [name, fact] : kFacts)
    if (SameName(hostName, name)) return fact;
  // Another name of the host's facts' form is a mistake, not an attribute.
  if (hostName.rfind("host", 0) == 0 && hostName.size() > 4 &&
      std::isupper(static_cast<unsigned char>(hostName[4])))
    return Fact::kUnknownHost;
  // "hostVolumes" was refused above as an unknown fact; "host" alone and "hostname" come here and
  // stay plain attributes.
  return Fact::kValue;
}

void ReadFact(const std::string& source, DirectoryEntry& e, int index, AttributeValue& v,
              const ValueLine& where, Fact fact, std::vector<Reference>* references) {
  FactReader r(source, v, where);
  // Checked before the switch, so that no fact takes the URL's text for the value itself.
  if (where.url) r.Fail("values by URL (':<') are not supported");
  switch (fact) {
    case Fact::kValue:
      e.attributes.push_back(std::move(v));
      return;
    case Fact::kChangeType:
      r.Fail("change records are not supported; give entries");
    case Fact::kDn:
      r.Fail("a second 'dn:' in one record (separate records by a blank line)");
    case Fact::kUnknownHost:
      r.Fail("unknown host fact '" + v.name + "'");
    case Fact::kObjectClass:
      // An empty objectClass means none read yet, which is why an empty value is refused too: it
      // would let a second one pass unnoticed.
      if (!e.objectClass.empty())
        r.Fail("entry '" + e.dn + "' has a second objectClass; the host keeps one");
      if (v.value.empty()) r.Fail("an empty objectClass");
      e.objectClass = v.value;
      return;
    case Fact::kGuid:
      if (e.guid) r.Fail("entry '" + e.dn + "' has a second GUID");
      // In base64 the value is the GUID's 16 raw bytes, copied in their order; otherwise it is
      // text for ParseGuid.
      if (where.base64) {
        if (v.value.size() != 16)
          r.Fail("a base64 GUID must hold 16 bytes, not " + std::to_string(v.value.size()));
        std::array<uint8_t, 16> g;
        std::memcpy(g.data(), v.value.data(), 16);
        e.guid = g;
      } else {
        e.guid = r.Typed([&] { return ParseGuid(v.value, true); });
      }
      return;
    case Fact::kUid:
      if (e.uid) r.Fail("entry '" + e.dn + "' has a second uidNumber");
      // Asked before parsing, so that an integer such as 4294967296 is kept as text with uid left
      // unset, instead of refusing the entry.
      if (OutOfRange(v.value)) {
        // A directory may hold any integer (-2 for nobody); the host's UIDs are 32-bit words.
        e.editFacts().uidOutOfRange = v.value;
        return;
      }
      e.uid = r.Typed([&] { return ParseDecimalU32(v.value, "uidNumber"); });
      return;
    case Fact::kServer:
      e.server = r.Flag();
      return;
    case Fact::kRemoteOnly:
      e.remoteOnly = r.Flag();
      return;
    case Fact::kManages:
    case Fact::kSecurityEquals:
      // The DN may name an entry not read yet, so the holder's index and the line are kept with it
      // for resolving later.
      references->push_back(Reference{index, where.line, v.value, fact == Fact::kManages});
      return;
    case Fact::kAnswersUid:
      e.editFacts().answersUids.push_back(r.Typed([&] { return ParseDecimalU32(v.value, "UID"); }));
      return;
    case Fact::kConnection:
      e.editFacts().connections.push_back(r.Connection());
      return;
    case Fact::kVolume:
      if (e.facts().volumeName || v.value.empty()) r.Fail("one non-empty hostVolume per entry");
      e.editFacts().volumeName = v.value;
      return;
    case Fact::kMountPath:
      if (e.facts().mountPath || v.value.empty()) r.Fail("one non-empty hostMountPath per entry");
      e.editFacts().mountPath = v.value;
      return;
  }
}

}  // namespace zhost
