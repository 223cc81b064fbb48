// Names in the simulated host: parsing, the dotted and comma forms, resolution and the wire form.
#include <cstring>

#include "simhost/internal.h"

using namespace simhost::detail;

extern "C" {
// ResolveName takes this text, standing alone, as the root, and FullName and SplitDN write it
// where a dotted name would have no components.
unicode rootName[] = {'[', 'R', 'o', 'o', 't', ']', 0};
// The functions here that take a delimiter set read just its first unit, so this one selects the
// dotted form and LDAPDelims the comma form.
unicode DotDelims[] = {'.', '=', '\\', 0};
unicode LDAPDelims[] = {',', '=', '\\', 0};
unicode utnObjectClass[] = {'o', 'b', 'j', 'e', 'c', 't', 'C', 'l', 'a', 's', 's', 0};
}

namespace {

constexpr char16_t kEscape = u'\\';

struct Split {
  std::vector<std::u16string> parts;  // raw component texts, escapes kept
  // Start and length of the part at the same index, in units of the text that was split,
  // delimiters left out.
  std::vector<std::pair<int, int>> spans;
  bool leading = false, trailing = false;
};

// Splits at unescaped delimiters; false when a component is empty. A leading
// delimiter marks an absolute name, a trailing one a name whose last component
// is the tree.
bool SplitName(const std::u16string& name, char16_t delim, Split& out) {
  out = Split{};
  size_t i = 0, n = name.size();
  if (n > 0 && name[0] == delim) {
    out.leading = true;
    i = 1;
  }
  // An empty text or a lone delimiter succeeds with no parts, so callers that need a component
  // test parts.empty() themselves.
  if (i == n) return true;
  size_t start = i;
  while (true) {
    // An escape and the unit after it are passed over together, so an escaped delimiter never ends
    // a component. An escape that is the last unit has nothing to protect and counts as ordinary
    // text.
    if (i < n && name[i] == kEscape && i + 1 < n) {
      i += 2;
      continue;
    }
    if (i >= n || name[i] == delim) {
      if (i >= n) i = n;
      if (i == start) return false;
      out.parts.push_back(name.substr(start, i - start));
      out.spans.emplace_back(static_cast<int>(start), static_cast<int>(i - start));
      if (i == n) break;
      // A delimiter as the last unit sets the flag instead of opening an empty component. With
      // '.', ".cn=a.o=b.T1." gives the spans (1,4), (6,3) and (10,2), with both leading and
      // trailing set.
      if (i + 1 == n) {
        out.trailing = true;
        break;
      }
      start = i + 1;
    }
    ++i;
  }
  return true;
}

// A name's component delimiter: the leading delimiter when the name is absolute
// (so that ".CN=Smith, John.O=org.T1." stays dotted), else ',' when it has an
// unescaped comma, else '.'.
char16_t DetectDelimiter(const std::u16string& name) {
  if (!name.empty() && (name[0] == u'.' || name[0] == u',')) return name[0];
  // The scan goes on past dots, so an unescaped comma anywhere decides: "a.b,c" splits at the
  // comma, while "cn=Smith\, John.o=org" stays dotted.
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == kEscape) {
      ++i;
      continue;
    }
    if (name[i] == u',') return u',';
  }
  return u'.';
}

// Drops each escape and keeps the unit it protects, so a doubled escape becomes one. A lone escape
// at the end is kept.
std::u16string Unescape(const std::u16string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == kEscape && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// Escapes the delimiter, the escape, and a comma or a dot in any form: a name
// the host writes never holds an unescaped comma or dot that is not a
// delimiter, so that "cn=Smith\, John" keeps its comma escaped in the dotted
// form too (".cn=Smith\, John.o=org"), and the name still reads as dotted
// once a caller drops its leading delimiter.
std::u16string Escape(const std::u16string& s, char16_t delim) {
  // Expects unescaped text: an escape already present would itself be escaped and so doubled.
  std::u16string out;
  for (char16_t c : s) {
    if (c == delim || c == kEscape || c == u',' || c == u'.') out += kEscape;
    out += c;
  }
  return out;
}

// Re-emits unescaped component texts with another delimiter.
std::u16string Join(const std::vector<std::u16string>& parts, char16_t delim, bool leading,
                    bool trailing) {
  std::u16string out;
  if (leading) out += delim;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += delim;
    out += Escape(parts[i], delim);
  }
  if (trailing) out += delim;
  return out;
}

// The text after the first '=', or the whole component when there is none, so that a tree may be
// written with or without a type.
std::u16string ValueOf(const std::u16string& component) {
  size_t eq = component.find(u'=');
  return eq == std::u16string::npos ? component : component.substr(eq + 1);
}

// The size is in bytes and must cover the terminator: "[Root]" has 6 units and needs 14 bytes.
// When the text does not fit, nothing is written.
int WriteUnits(const std::u16string& s, unicode* dest, uint64_t sizeBytes) {
  if ((s.size() + 1) * 2 > sizeBytes) return ERR_BUFFER_TOO_SMALL;
  std::memcpy(dest, s.c_str(), (s.size() + 1) * 2);
  return 0;
}

// Reads a name that WPutString wrote: a 32-bit byte count and the units with their terminator.
int ReadWireName(char** cursor, char* limit, std::u16string& out) {
  // The first test keeps the difference positive, which the unsigned cast further down relies on.
  // A failure leaves the cursor where it was.
  if (*cursor >= limit || limit - *cursor < 4) return ERR_INVALID_REQUEST;
  uint32_t n;
  // Copied rather than read through a cast pointer, since the cursor may stand at an unaligned
  // address.
  std::memcpy(&n, *cursor, 4);
  char* p = *cursor + 4;
  if (static_cast<uint64_t>(limit - p) < n || n < 2 || (n & 1) != 0) return ERR_INVALID_REQUEST;
  out.assign(n / 2, u'\0');
  std::memcpy(out.data(), p, n);
  if (out.back() != 0) return ERR_INVALID_REQUEST;
  // Cuts at the first zero unit, which drops the terminator and whatever follows an earlier zero.
  // The cursor still moves past all n bytes.
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  *cursor = p + n;
  return 0;
}

}  // namespace

namespace simhost::detail {

// Reads gDir, so the caller holds LockDir() for the call. A malformed name and an unknown one both
// give nullopt.
std::optional<uint32_t> ResolveName(const std::u16string& name, bool includeRemote) {
  Split split;
  if (!SplitName(name, DetectDelimiter(name), split) || split.parts.empty()) return std::nullopt;
  std::vector<std::u16string> parts;
  for (auto& p : split.parts) parts.push_back(Unescape(p));
  if (parts.size() == 1 && SameUnits(parts[0], FromUnicode(rootName))) return gDir.rootID;
  // The tree is checked and then removed, because it is not an entry to look up. A name holding
  // just the tree, such as ".T1.", leaves no parts and resolves to the root.
  if (split.trailing) {
    if (!SameUnits(ValueOf(parts.back()), gDir.tree)) return std::nullopt;
    parts.pop_back();
  }
  uint32_t current = gDir.rootID;
  // The rightmost component lies nearest the root, so the walk runs backwards: for "cn=a.o=b" it
  // finds o=b under the root, then cn=a under that. A name without a tree starts from the root
  // too.
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    std::optional<uint32_t> found = ChildNamed(current, *it, includeRemote);
    if (!found) return std::nullopt;
    current = *found;
  }
  return current;
}

// Climbs the parent links, which gives the leftmost component first, then adds the tree: cn=a
// below o=b in tree T1 becomes ".cn=a.o=b.T1.". The caller holds the model's lock.
std::u16string FullName(uint32_t id) {
  if (id == gDir.rootID) return FromUnicode(rootName);
  std::vector<std::u16string> parts;
  for (Entry* e = FindAny(id); e != nullptr && e->id != gDir.rootID; e = FindAny(e->parent))
    parts.push_back(e->rdn);
  parts.push_back(gDir.tree);
  return Join(parts, u'.', true, true);
}

}  // namespace simhost::detail

extern "C" {

int ParseDN(const unicode* name, const unicode* delims, ParsedDN* parsed) {
  NoteParsedName(name);
  SIM_HOOK(name, delims, parsed);
  // Without a delimiter set the name's own delimiter is taken, as in resolution.
  std::u16string text = FromUnicode(name);
  char16_t delim = delims != nullptr ? delims[0] : DetectDelimiter(text);
  Split split;
  if (!SplitName(text, delim, split)) return ERR_ILLEGAL_NAME;
  // Checked before the loop below fills component[], and before parsed is touched, so a refused
  // name leaves the caller's structure as it was.
  if (split.parts.size() > static_cast<size_t>(kMaxDNComponents)) return ERR_ILLEGAL_NAME;
  std::memset(parsed, 0, sizeof *parsed);
  parsed->count = static_cast<int32_t>(split.parts.size());
  for (size_t i = 0; i < split.spans.size(); ++i) {
    parsed->component[i].start = split.spans[i].first;
    parsed->component[i].length = split.spans[i].second;
  }
  // This is the caller's pointer, not a copy, and the spans are offsets into it. The name must
  // stay alive and unchanged for as long as parsed is used, since TranslateParsedDN reads through
  // it.
  parsed->source = name;
  parsed->leadingDelimiter = split.leading;
  parsed->trailingDelimiter = split.trailing;
  parsed->delimiter = delim;
  return 0;
}

int ParseRDN(const unicode* rdn, const unicode* delims, ParsedRDN* parsed) {
  SIM_HOOK(rdn, delims, parsed);
  char16_t delim = delims != nullptr ? delims[0] : u'.';
  // Stays 0 when the component has no unescaped '='; for "cn=a" it becomes 3.
  parsed->valueStart = 0;
  parsed->lengthAdjust = RDNLengthAdjust();
  // Stopping at the delimiter keeps an '=' of a later component from being taken: "T1.o=b" gives
  // 0.
  for (int i = 0; rdn[i] != 0 && rdn[i] != delim; ++i) {
    // The test for a following unit keeps the skip from stepping over the terminator.
    if (rdn[i] == kEscape && rdn[i + 1] != 0) {
      ++i;
      continue;
    }
    if (rdn[i] == u'=') {
      parsed->valueStart = i + 1;
      break;
    }
  }
  return 0;
}

int TranslateParsedDN(int flag, ParsedDN* parsed, unicode* dest, const unicode* delims) {
  SIM_HOOK(flag, parsed, dest, delims);
  char16_t delim = delims != nullptr ? delims[0] : u'.';
  std::vector<std::u16string> parts;
  for (int i = 0; i < parsed->count; ++i) {
    const unicode* p = parsed->source + parsed->component[i].start;
    // Unescaped here because Join escapes again for the new delimiter; otherwise the escapes would
    // double.
    parts.push_back(Unescape(std::u16string(p, p + parsed->component[i].length)));
  }
  std::u16string out = Join(parts, delim, parsed->leadingDelimiter, parsed->trailingDelimiter);
  return WriteUnits(out, dest, simhost::kDNBytesForHost);
}

int DNToPartialDot(const unicode* name, const unicode* delims, unicode* dest, int reserved) {
  SIM_HOOK(name, delims, dest, reserved);
  std::u16string text = FromUnicode(name);
  Split split;
  if (!SplitName(text, DetectDelimiter(text), split)) return ERR_ILLEGAL_NAME;
  std::vector<std::u16string> parts;
  for (auto& p : split.parts) parts.push_back(Unescape(p));
  char16_t delim = delims != nullptr ? delims[0] : u'.';
  // The leading delimiter is written whether or not the name had one, so "cn=a,o=b" becomes
  // ".cn=a.o=b" under the default delimiter.
  return WriteUnits(Join(parts, delim, true, split.trailing), dest, simhost::kDNBytesForHost);
}

int SameNameString(int escape1, int length1, const unicode* s1, int escape2, int length2,
                   const unicode* s2) {
  SIM_RECORD(escape1, length1, s1, escape2, length2, s2);
  auto take = [](int length, const unicode* s) {
    // A negative length means the text runs to its terminator; otherwise exactly that many units
    // are read and no terminator is needed.
    return length < 0 ? FromUnicode(s) : std::u16string(s, s + length);
  };
  // Both sides are compared unescaped, so "Smith\, John" equals "Smith, John". The result is a
  // truth value, not a status.
  return SameUnits(Unescape(take(length1, s1)), Unescape(take(length2, s2))) ? 1 : 0;
}

int SplitDN(const unicode* dn, int reserved, unicode* container, unicode* leftmost) {
  SIM_HOOK(dn, reserved, container, leftmost);
  std::u16string text = FromUnicode(dn);
  char16_t delim = DetectDelimiter(text);
  Split split;
  if (!SplitName(text, delim, split) || split.parts.empty()) return ERR_ILLEGAL_NAME;
  std::vector<std::u16string> rest;
  for (size_t i = 1; i < split.parts.size(); ++i) rest.push_back(Unescape(split.parts[i]));
  // For "cn=a.o=b.T1." the container is ".o=b.T1." and the leftmost part "cn=a". A single
  // component has the root as its container.
  std::u16string parent =
      rest.empty() ? FromUnicode(rootName) : Join(rest, u'.', true, split.trailing);
  // Normalizes the escapes: in "cn=a.b,o=c" the bare dot was plain text, and it comes out as
  // "cn=a\.b".
  std::u16string left = Escape(Unescape(split.parts[0]), u'.');
  if (int status = WriteUnits(parent, container, simhost::kDNBytesForHost)) return status;
  return WriteUnits(left, leftmost, simhost::kDNBytesForHost);
}

int BuildDistName(uint32_t entryID, int size, unicode* dest) {
  SIM_HOOK(entryID, size, dest);
  auto lock = LockDir();
  if (FindLocal(entryID) == nullptr) return ERR_ENTRY_NOT_FOUND;
  // A negative size counts as 0 and fails as too small; cast directly, it would become a huge
  // bound.
  return WriteUnits(FullName(entryID), dest, size < 0 ? 0 : static_cast<uint64_t>(size));
}

int BuildDN(int form, uint32_t entryID, int64_t size, unicode* dest, void* reserved) {
  SIM_HOOK(form, entryID, size, dest, reserved);
  auto lock = LockDir();
  if (FindLocal(entryID) == nullptr) return ERR_ENTRY_NOT_FOUND;
  return WriteUnits(FullName(entryID), dest, size < 0 ? 0 : static_cast<uint64_t>(size));
}

int DSAGetLocalEntryName(uint32_t entryID, int format, unicode* dest) {
  SIM_HOOK(entryID, format, dest);
  auto lock = LockDir();
  if (FindLocal(entryID) == nullptr) return ERR_ENTRY_NOT_FOUND;
  std::u16string name = FullName(entryID);
  // The name still reads as dotted without its first dot, because Escape leaves no bare comma in
  // it. "[Root]" has no dot to drop.
  if (!name.empty() && name[0] == u'.') name.erase(0, 1);
  return WriteUnits(name, dest, simhost::kDNBytesForHost);
}

int WPutString(char** cursor, char* limit, const unicode* name) {
  SIM_HOOK(cursor, limit, name);
  uint64_t n = DSunisize(name);
  // Room is needed for the 4-byte count and the text together; the cursor moves after both are
  // written.
  if (*cursor >= limit || static_cast<uint64_t>(limit - *cursor) < 4 + n)
    return ERR_BUFFER_TOO_SMALL;
  uint32_t count = static_cast<uint32_t>(n);
  std::memcpy(*cursor, &count, 4);
  std::memcpy(*cursor + 4, name, n);
  *cursor += 4 + n;
  return 0;
}

int WPutData(char** cursor, char* limit, uint64_t size, const void* data) {
  SIM_HOOK(cursor, limit, size, data);
  // Compares the size with the room left after the count instead of adding 4 to it, so a huge size
  // cannot wrap around. With 10 bytes left, at most 6 bytes of data fit.
  if (*cursor >= limit || static_cast<uint64_t>(limit - *cursor) < 4 || size > 0xFFFFFFFFu ||
      static_cast<uint64_t>(limit - *cursor) - 4 < size)
    return ERR_BUFFER_TOO_SMALL;
  uint32_t count = static_cast<uint32_t>(size);
  std::memcpy(*cursor, &count, 4);
  // Empty data is written as a count of 0, and data may then be null.
  if (size != 0) std::memcpy(*cursor + 4, data, size);
  *cursor += 4 + size;
  return 0;
}

int WGetDN(int flag, char** cursor, char* limit, uint32_t* entryID, void* reserved) {
  SIM_HOOK(flag, cursor, limit, entryID, reserved);
  std::u16string name;
  // The cursor is past the name from here on, even when the name then fails to resolve.
  if (int status = ReadWireName(cursor, limit, name)) return status;
  auto lock = LockDir();
  std::optional<uint32_t> id = ResolveName(name, false);
  if (!id) return ERR_ENTRY_NOT_FOUND;
  *entryID = *id;
  return 0;
}

int WGetDNString(char** cursor, char* limit, const unicode* tree, unicode* dest) {
  SIM_HOOK(cursor, limit, tree, dest);
  std::u16string name;
  if (int status = ReadWireName(cursor, limit, name)) return status;
  auto lock = LockDir();
  if (tree == nullptr || !SameUnits(FromUnicode(tree), gDir.tree)) return ERR_ENTRY_NOT_FOUND;
  std::optional<uint32_t> id = ResolveName(name, false);
  if (!id) return ERR_ENTRY_NOT_FOUND;
  // Writes the entry's full dotted name rather than the text read: "cn=a,o=b" comes back with its
  // leading dot and its tree.
  return WriteUnits(FullName(*id), dest, simhost::kDNBytesForHost);
}

}  // extern "C"
