// Reading directory data from LDIF; OpenLDAP's reader does the folding and base64.
#include "directory/ldif_loader.h"

#include <lber.h>
#include <ldap.h>
#include <ldif.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "base/args.h"
#include "base/ldap_owners.h"
#include "directory/schema_map.h"
#include "ldif/bounds.h"

namespace zhost {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool Same(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// The record being read, with the line number of each of its logical lines.
class Reader {
 public:
  Reader(std::string path, std::string text, const std::string& base)
      : path_(std::move(path)), text_(std::move(text)) {
    if (!base.empty()) base_ = NormalDn(base, 0);
    baseText_ = base;
    fileLines_.push_back("");  // lines count from 1
    std::istringstream in(text_);
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      fileLines_.push_back(l);
    }
  }

  [[noreturn]] void Fail(unsigned long line, const std::string& what) const {
    throw LdifError(path_ + ":" + std::to_string(line) + ": " + what);
  }

  LdifTree Read() {
    std::unique_ptr<LDIFFP, decltype(&ldif_close)> fp(
        ldif_open_mem(text_.data(), text_.size(), "r"), &ldif_close);
    if (!fp) throw LdifError(path_ + ": cannot read: " + std::strerror(errno));
    unsigned long lineno = 0;
    // The reader's record buffer, freed also when a record is refused.
    GrownBuffer buffer;
    bool first = true;
    int rc;
    while ((rc = ldif_read_record(fp.get(), &lineno, buffer.data(), buffer.size())) > 0) {
      // A record of comments only comes without a buffer.
      if (buffer.get() != nullptr) ReadRecord(buffer.get(), StartLine(buffer.get(), lineno), first);
      first = false;
    }
    if (rc < 0) Fail(lineno, "the LDIF reader failed");
    return Finish();
  }

  // Records given one at a time (an LDAP server's entries): messages count
  // the lines of each record from its number.
  void ReadOne(std::string record) {
    ++records_;
    ReadRecord(record.data(), records_, records_ == 1);
  }
  // The same record given as its name and values: the lines it would have,
  // without writing and reading the text.
  void ReadOne(EntryRecord record) {
    ++records_;
    std::vector<Line> lines;
    lines.reserve(record.values.size() + 1);
    lines.push_back(Line{records_, "dn", std::move(record.dn), false, false});
    for (AttributeValue& v : record.values) {
      bool base64 = WrittenInBase64(v);
      lines.push_back(
          Line{records_ + lines.size(), std::move(v.name), std::move(v.value), base64, false});
    }
    ReadLines(lines, records_ == 1);
  }
  LdifTree Finish() {
    Check();
    return std::move(tree_);
  }
  std::vector<const LdifEntry*> TakeRead() {
    std::vector<const LdifEntry*> read;
    read.reserve(tree_.entries.size() - handed_);
    for (; handed_ < tree_.entries.size(); ++handed_) read.push_back(&tree_.entries[handed_]);
    return read;
  }
  // One record on its own: its parent and its DN references are not looked
  // for, and the tree's checks are left to the tree it joins.
  std::optional<LdifEntry> ReadAlone(EntryRecord record) {
    alone_ = true;
    ReadOne(std::move(record));
    if (tree_.entries.empty()) return std::nullopt;
    return std::move(tree_.entries[0]);
  }

 private:
  struct Line {
    unsigned long number;
    std::string type, value;
    bool base64, url;
  };

  // The first line of a record whose last line read is `lineno`. The reader
  // skips blank lines and paragraphs of comments only, so the count goes back
  // from the end: the record ends at lineno, or just before it when a blank
  // line ended it.
  unsigned long StartLine(const char* buffer, unsigned long lineno) const {
    unsigned long end = lineno;
    if (end > 0 && end < fileLines_.size() &&
        fileLines_[end].find_first_not_of(" \t") == std::string::npos)
      --end;
    size_t length = std::strlen(buffer);
    unsigned long lines = static_cast<unsigned long>(std::count(buffer, buffer + length, '\n'));
    if (length > 0 && buffer[length - 1] != '\n') ++lines;
    return end + 1 > lines ? end + 1 - lines : 1;
  }

  // Splits a record buffer into its logical lines with the reader's own folding.
  std::vector<Line> Lines(char* buffer, unsigned long start) {
    // Line numbers of the logical lines: a line not continued (a leading blank)
    // and not a comment begins one.
    std::vector<unsigned long> numbers;
    {
      unsigned long n = start;
      bool inComment = false;
      for (const char* p = buffer; *p != '\0'; ++n) {
        const char* eol = std::strchr(p, '\n');
        bool continued = *p == ' ';
        if (!continued) inComment = *p == '#';
        if (!continued && !inComment) numbers.push_back(n);
        if (eol == nullptr) break;
        p = eol + 1;
      }
    }
    std::vector<Line> lines;
    char* next = buffer;
    size_t k = 0;
    for (char* raw; (raw = ldif_getline(&next)) != nullptr; ++k) {
      unsigned long number = k < numbers.size() ? numbers[k] : start;
      const char* colon = std::strchr(raw, ':');
      bool url = colon != nullptr && colon[1] == '<';
      bool base64 = colon != nullptr && colon[1] == ':';
      if (url) {
        lines.push_back(
            Line{number, std::string(raw, static_cast<size_t>(colon - raw)), "", false, true});
        continue;
      }
      berval type{};
      OwnedBerval value;
      int freeValue = 0;
      int parsed = ldif_parse_line2(raw, &type, value.out(), &freeValue);
      // Unless the reader says so, the value points into the line.
      if (!freeValue) value.Disown();
      if (parsed < 0)
        Fail(number,
             base64 ? "malformed base64 value" : "malformed line: expected 'attribute: value'");
      Line line{number, std::string(type.bv_val, type.bv_len), value.text(), base64, false};
      lines.push_back(std::move(line));
    }
    return lines;
  }

  // Whether the value's line would be written in base64 ("GUID:: ..."): only
  // a GUID's reading depends on it, so only a GUID's line is written to see.
  static bool WrittenInBase64(const AttributeValue& v) {
    // The server's GUID is read as its bytes however it would be written.
    if (Same(v.name, "zarvGUID")) return true;
    if (!Same(v.name, "GUID")) return false;
    TextPtr line(ldif_put_wrap(LDIF_PUT_VALUE, v.name.c_str(), v.value.data(), v.value.size(),
                               LDIF_LINE_WIDTH_MAX));
    return line != nullptr && std::strncmp(line.get() + v.name.size(), "::", 2) == 0;
  }

  void ReadRecord(char* buffer, unsigned long start, bool first) {
    std::vector<Line> lines = Lines(buffer, start);
    ReadLines(lines, first);
  }

  // A line's meaning on an entry, by the host's name of its type.
  enum class Fact {
    kChangeType,
    kDn,
    kObjectClass,
    kGuid,
    kUid,
    kServer,
    kRemoteOnly,
    kManages,
    kSecurityEquals,
    kAnswersUid,
    kConnection,
    kVolume,
    kMountPath,
    kUnknownHost,
    kValue
  };
  static Fact FactOf(const std::string& type) {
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
      if (Same(type, name)) return fact;
    // Another name of the host's facts' form is a mistake, not an attribute.
    if (type.rfind("host", 0) == 0 && type.size() > 4 &&
        std::isupper(static_cast<unsigned char>(type[4])))
      return Fact::kUnknownHost;
    return Fact::kValue;
  }

  // What the reader does with a line of a type, found once per type: the
  // server's entries repeat a handful of types a million times.
  struct TypeFacts {
    bool objectClass, structural, zarvClass, operational, uuid, zarvGuid, reference;
    std::string hostName;
    Fact fact;
  };
  const TypeFacts& FactsOf(const std::string& type) {
    auto it = types_.find(type);
    if (it != types_.end()) return it->second;
    TypeFacts f{Same(type, "objectClass"),
                Same(type, "structuralObjectClass"),
                Same(type, "zarvClass"),
                IsOperational(type),
                Same(type, "entryUUID"),
                Same(type, "zarvGUID"),
                false,
                HostAttributeName(type),
                Fact::kValue};
    f.reference = Same(f.hostName, "hostManages") || Same(f.hostName, "hostSecurityEquals");
    f.fact = FactOf(f.hostName);
    return types_.emplace(type, std::move(f)).first->second;
  }

  void ReadLines(std::vector<Line>& lines, bool first) {
    CheckText(lines);
    size_t i = 0;
    if (first && !lines.empty() && Same(lines[0].type, "version")) {
      if (lines[0].value != "1")
        Fail(lines[0].number, "unsupported LDIF version '" + lines[0].value + "'");
      ++i;
    }
    if (i == lines.size()) return;
    if (!Same(lines[i].type, "dn")) Fail(lines[i].number, "a record must begin with 'dn:'");
    const Line& dnLine = lines[i++];
    if (dnLine.value.empty()) {
      ReadTreeRecord(lines, i);
      return;
    }
    if (IsBaseRecord(dnLine, lines, i)) return;
    LdifEntry e;
    e.line = dnLine.number;
    e.dn = base_.empty() ? dnLine.value : BelowBase(dnLine.value, dnLine.number);
    std::string normal = ParseDn(e);
    std::vector<std::string> classes;
    std::string structural, zarvClass;
    for (size_t k = i; k < lines.size(); ++k) {
      const TypeFacts& f = FactsOf(lines[k].type);
      if (f.objectClass) classes.push_back(lines[k].value);
      if (f.structural) structural = lines[k].value;
      if (f.zarvClass) zarvClass = lines[k].value;
    }
    // Several classes: the entry is in the server's form (directory/schema_map.h).
    // One class the server's schema knows (groupOfNames) maps as several do;
    // any other single class is the host's own, as written.
    bool serverForm =
        classes.size() > 1 || (classes.size() == 1 && !HostClassOf(classes, "", zarvClass).empty());
    if (serverForm) {
      e.objectClass = HostClassOf(classes, structural, zarvClass);
      if (e.objectClass.empty()) {
        std::string list;
        for (const std::string& c : classes) list += (list.empty() ? "" : ", ") + c;
        Fail(e.line, "entry '" + dnLine.value + "': no known structural class among " + list +
                         ": the host class cannot be chosen");
      }
    }
    std::string namingType = e.rdn.substr(0, e.rdn.find('='));
    std::string namingValue = e.rdn.substr(e.rdn.find('=') + 1);
    for (; i < lines.size(); ++i) {
      Line& l = lines[i];
      const TypeFacts& f = FactsOf(l.type);
      if (serverForm && (f.objectClass || f.zarvClass)) continue;
      if (f.operational) {
        if (f.uuid) e.uuid = l.value;  // the server's, which keeps the entry's ID
        continue;
      }
      if (Same(l.type, namingType.c_str()) && strcasecmp(l.value.c_str(), namingValue.c_str()) == 0)
        continue;  // the entry's own name
      // The server holds the GUID's 16 bytes, however they were written.
      if (f.zarvGuid) l.base64 = true;
      l.type = f.hostName;
      if (!base_.empty() && f.reference) l.value = BelowBase(l.value, l.number);
      ReadEntryLine(e, l, f.fact);
    }
    if (e.objectClass.empty()) Fail(e.line, "entry '" + e.dn + "' has no objectClass");
    byDn_[normal] = static_cast<int>(tree_.entries.size());
    if (e.server) {
      if (tree_.server >= 0)
        Fail(e.line, "a second server entry: '" + tree_.entries[tree_.server].dn +
                         "' already has hostServer");
      tree_.server = static_cast<int>(tree_.entries.size());
    }
    tree_.entries.push_back(std::move(e));
  }

  // A server's base entry (class zarvTree, or the base given) stands for the
  // root: its zarvTreeName is the tree's name, and the names below it lose it.
  // Only the first record can be it.
  bool IsBaseRecord(const Line& dnLine, const std::vector<Line>& lines, size_t i) {
    if (!tree_.entries.empty() || tree_.treeName) return false;
    bool tree = !base_.empty() && NormalDn(dnLine.value, dnLine.number) == base_;
    for (size_t k = i; k < lines.size() && !tree; ++k)
      tree = Same(lines[k].type, "objectClass") && IsTreeClass(lines[k].value);
    if (!tree) return false;
    base_ = NormalDn(dnLine.value, dnLine.number);
    baseText_ = dnLine.value;
    for (size_t k = i; k < lines.size(); ++k)
      if (Same(lines[k].type, "zarvTreeName") && !lines[k].value.empty())
        tree_.treeName = lines[k].value;
    return true;
  }

  // The name of an entry below the base, without the base.
  std::string BelowBase(const std::string& dn, unsigned long line) const {
    // A server writes every name below its base with the base as it writes the
    // base entry's own name: then the text before it is the name.
    size_t at = dn.size() - std::min(dn.size(), baseText_.size());
    if (!baseText_.empty() && at > 1 && dn[at - 1] == ',' && dn[at - 2] != '\\' &&
        strcasecmp(dn.c_str() + at, baseText_.c_str()) == 0)
      return dn.substr(0, at - 1);
    std::string normal = NormalDn(dn, line);
    if (normal.size() <= base_.size() + 1 ||
        normal.compare(normal.size() - base_.size(), base_.size(), base_) != 0 ||
        normal[normal.size() - base_.size() - 1] != ',')
      Fail(line, "'" + dn + "' is not below the base entry");
    DnPtr parsed;
    ldap_str2dn(dn.c_str(), parsed.out(), LDAP_DN_FORMAT_LDAPV3);
    int n = 0, baseParts = 1;
    while (parsed.get()[n] != nullptr) ++n;
    for (char c : base_) baseParts += c == ',';
    LDAPRDN cut = parsed.get()[n - baseParts];
    parsed.get()[n - baseParts] = nullptr;
    TextPtr text;
    int rc = ldap_dn2str(parsed.get(), text.out(), LDAP_DN_FORMAT_LDAPV3);
    parsed.get()[n - baseParts] = cut;
    if (rc != LDAP_SUCCESS || text == nullptr) Fail(line, "malformed DN '" + dn + "'");
    return std::string(text.get());
  }

  void ReadTreeRecord(const std::vector<Line>& lines, size_t i) {
    for (; i < lines.size(); ++i) {
      const Line& l = lines[i];
      if (l.url) Fail(l.number, "values by URL (':<') are not supported");
      if (!Same(l.type, "treeName"))
        Fail(l.number, "the tree record ('dn:') holds only treeName, not '" + l.type + "'");
      if (tree_.treeName) Fail(l.number, "a second treeName");
      if (l.value.empty()) Fail(l.number, "an empty treeName");
      tree_.treeName = l.value;
    }
  }

  // The DN in one comparable form: types and values upper-cased, escapes resolved.
  std::string NormalDn(const std::string& dn, unsigned long line) const {
    DnPtr own;
    if (ldap_str2dn(dn.c_str(), own.out(), LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || own == nullptr)
      Fail(line, "malformed DN '" + dn + "'");
    LDAPDN parsed = own.get();
    std::string out;
    for (int r = 0; parsed[r] != nullptr; ++r) {
      if (parsed[r][0] == nullptr || parsed[r][1] != nullptr)
        Fail(line, "DN '" + dn + "': multi-valued names are not supported");
      const LDAPAVA* ava = parsed[r][0];
      if (r) out += ',';
      out += Upper(std::string(ava->la_attr.bv_val, ava->la_attr.bv_len)) + "=" +
             Upper(std::string(ava->la_value.bv_val, ava->la_value.bv_len));
    }
    return out;
  }

  // Fills the entry's naming component and finds its parent among the entries
  // read, from one parse of the name; returns the name's normal form.
  std::string ParseDn(LdifEntry& e) {
    DnPtr own;
    if (ldap_str2dn(e.dn.c_str(), own.out(), LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS ||
        own == nullptr || own.get()[0] == nullptr)
      Fail(e.line, "malformed DN '" + e.dn + "'");
    LDAPDN parsed = own.get();
    const LDAPAVA* ava = parsed[0][0];
    std::string type(ava->la_attr.bv_val, ava->la_attr.bv_len);
    std::string value(ava->la_value.bv_val, ava->la_value.bv_len);
    if (parsed[0][1] != nullptr)
      Fail(e.line, "DN '" + e.dn + "': multi-valued names are not supported");
    e.rdn = Upper(type) + "=" + value;
    // The normal form, and where its parent's begins.
    std::string normal;
    size_t parentAt = std::string::npos;
    for (int r = 0; parsed[r] != nullptr; ++r) {
      if (parsed[r][0] == nullptr || parsed[r][1] != nullptr)
        Fail(e.line, "DN '" + e.dn + "': multi-valued names are not supported");
      const LDAPAVA* part = parsed[r][0];
      if (r) normal += ',';
      if (r == 1) parentAt = normal.size();
      normal += Upper(std::string(part->la_attr.bv_val, part->la_attr.bv_len)) + "=" +
                Upper(std::string(part->la_value.bv_val, part->la_value.bv_len));
    }
    if (byDn_.count(normal)) Fail(e.line, "entry '" + e.dn + "' is defined twice");
    if (parentAt != std::string::npos && !alone_) {
      auto it = byDn_.find(normal.substr(parentAt));
      if (it == byDn_.end()) Fail(e.line, "the parent of '" + e.dn + "' is not defined above it");
      e.parent = it->second;
    }
    return normal;
  }

  static bool IsTrue(const std::string& v) { return Same(v, "TRUE"); }

  // Every value but a GUID's bytes is text: UTF-8 without a NUL byte.
  void CheckText(const std::vector<Line>& lines) const {
    for (const Line& l : lines) {
      if (l.base64 && (Same(l.type, "GUID") || Same(l.type, "zarvGUID"))) continue;
      if (auto problem = TextProblem(l.value))
        Fail(l.number,
             (Same(l.type, "dn") ? "the DN " : "the value of '" + l.type + "' ") + *problem);
    }
  }

  // `fact` is FactOf(l.type); the value moves to the entry.
  void ReadEntryLine(LdifEntry& e, Line& l, Fact fact) {
    if (l.url) Fail(l.number, "values by URL (':<') are not supported");
    switch (fact) {
      case Fact::kValue:
        e.attributes.push_back(AttributeValue{l.type, std::move(l.value)});
        return;
      case Fact::kChangeType:
        Fail(l.number, "change records are not supported; give entries");
      case Fact::kDn:
        Fail(l.number, "a second 'dn:' in one record (separate records by a blank line)");
      case Fact::kUnknownHost:
        Fail(l.number, "unknown host fact '" + l.type + "'");
      default:
        break;
    }
    if (fact == Fact::kObjectClass) {
      if (!e.objectClass.empty())
        Fail(l.number, "entry '" + e.dn + "' has a second objectClass; the host keeps one");
      if (l.value.empty()) Fail(l.number, "an empty objectClass");
      e.objectClass = l.value;
    } else if (fact == Fact::kGuid) {
      if (e.guid) Fail(l.number, "entry '" + e.dn + "' has a second GUID");
      if (l.base64) {
        if (l.value.size() != 16)
          Fail(l.number, "a base64 GUID must hold 16 bytes, not " + std::to_string(l.value.size()));
        std::array<uint8_t, 16> g;
        std::memcpy(g.data(), l.value.data(), 16);
        e.guid = g;
      } else {
        e.guid = Typed(l, [&] { return ParseGuid(l.value, true); });
      }
    } else if (fact == Fact::kUid) {
      if (e.uid) Fail(l.number, "entry '" + e.dn + "' has a second uidNumber");
      e.uid = Typed(l, [&] { return ParseDecimalU32(l.value, "uidNumber"); });
    } else if (fact == Fact::kServer) {
      e.server = Flag(l);
    } else if (fact == Fact::kRemoteOnly) {
      e.remoteOnly = Flag(l);
    } else if (fact == Fact::kManages || fact == Fact::kSecurityEquals) {
      pending_.push_back(Pending{static_cast<int>(tree_.entries.size()), l.number, l.value,
                                 fact == Fact::kManages});
    } else if (fact == Fact::kAnswersUid) {
      e.answersUids.push_back(Typed(l, [&] { return ParseDecimalU32(l.value, "UID"); }));
    } else if (fact == Fact::kConnection) {
      e.connections.push_back(ConnectionFacts(l));
    } else if (fact == Fact::kVolume) {
      if (e.volumeName || l.value.empty()) Fail(l.number, "one non-empty hostVolume per entry");
      e.volumeName = l.value;
    } else if (fact == Fact::kMountPath) {
      if (e.mountPath || l.value.empty()) Fail(l.number, "one non-empty hostMountPath per entry");
      e.mountPath = l.value;
    }
  }

  LdifConnection ConnectionFacts(const Line& l) const {
    LdifConnection c;
    std::istringstream words(l.value);
    for (std::string w; words >> w;) {
      if (Same(w, "console"))
        c.console = true;
      else if (Same(w, "supervisor"))
        c.supervisor = true;
      else if (Same(w, "zarv"))
        c.zarv = true;
      else if (w.rfind("auth=", 0) == 0)
        c.authLevel =
            Typed(l, [&] { return ParseDecimalI32(w.substr(5), "authentication level"); });
      else
        Fail(l.number,
             "hostConnection takes console, supervisor, zarv and auth=N, not '" + w + "'");
    }
    return c;
  }

  bool Flag(const Line& l) const {
    if (IsTrue(l.value)) return true;
    if (Same(l.value, "FALSE")) return false;
    Fail(l.number, l.type + " takes TRUE or FALSE, not '" + l.value + "'");
  }

  template <typename F>
  auto Typed(const Line& l, F parse) const -> decltype(parse()) {
    try {
      return parse();
    } catch (const UsageError& err) {
      Fail(l.number, err.what());
    }
  }

  // Resolves the DN references, once every entry is known, and checks the whole.
  void Check() {
    for (const Pending& p : pending_) {
      auto it = byDn_.find(NormalDn(p.dn, p.line));
      if (it == byDn_.end()) Fail(p.line, "'" + p.dn + "' names no entry of the file");
      LdifEntry& e = tree_.entries[p.entry];
      (p.manages ? e.manages : e.equivalentTo).push_back(it->second);
    }
    if (tree_.server < 0)
      throw LdifError(path_ + ": no entry is the server's own (hostServer: TRUE)");
    if (tree_.entries[tree_.server].remoteOnly)
      Fail(tree_.entries[tree_.server].line, "the server's own entry cannot be remote-only");
    struct GuidHash {
      size_t operator()(const std::array<uint8_t, 16>& g) const {
        return std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char*>(g.data()), g.size()));
      }
    };
    std::unordered_map<std::array<uint8_t, 16>, int, GuidHash> guids;
    guids.reserve(tree_.entries.size());
    std::map<std::string, int> volumes;
    for (size_t i = 0; i < tree_.entries.size(); ++i) {
      const LdifEntry& e = tree_.entries[i];
      if (e.guid && !guids.emplace(*e.guid, static_cast<int>(i)).second)
        Fail(e.line,
             "entry '" + e.dn + "' has the GUID of '" + tree_.entries[guids[*e.guid]].dn + "'");
      if (e.volumeName.has_value() != e.mountPath.has_value())
        Fail(e.line, "a volume needs both hostVolume and hostMountPath");
      if (e.volumeName && !volumes.emplace(Upper(*e.volumeName), static_cast<int>(i)).second)
        Fail(e.line, "volume '" + *e.volumeName + "' is in the volume table twice");
    }
  }

  struct Pending {
    int entry;
    unsigned long line;
    std::string dn;
    bool manages;
  };

  std::string path_, text_;
  std::string base_;      // normal form of the base entry's DN, once known
  std::string baseText_;  // and as it was written
  unsigned long records_ = 0;
  size_t handed_ = 0;  // entries given out by TakeRead
  std::vector<std::string> fileLines_;
  LdifTree tree_;
  std::unordered_map<std::string, int> byDn_;
  std::unordered_map<std::string, TypeFacts> types_;
  std::vector<Pending> pending_;
  bool alone_ = false;
};

}  // namespace

LdifTree ReadLdif(const std::string& path) {
  return ReadLdifText(path, ReadLdifFile(path));
}

LdifTree ReadLdifText(const std::string& name, std::string text, const std::string& base) {
  // The reader's own complaints (a bad base64 character) would print beside
  // ours; the refusal names the line and says what is wrong.
  static const bool quiet = [] {
    BER_LOG_PRINT_FN silent = [](const char*) {};
    return ber_set_option(nullptr, LBER_OPT_LOG_PRINT_FN, reinterpret_cast<void*>(silent)) ==
           LBER_OPT_SUCCESS;
  }();
  (void)quiet;
  return Reader(name, std::move(text), base).Read();
}

std::optional<LdifEntry> ReadLdifEntry(const std::string& name, EntryRecord record,
                                       const std::string& base) {
  return Reader(name, std::string(), base).ReadAlone(std::move(record));
}

struct LdifRecords::Impl {
  Reader reader;
};

LdifRecords::LdifRecords(const std::string& name, const std::string& base)
    : impl_(new Impl{Reader(name, std::string(), base)}) {}
LdifRecords::~LdifRecords() = default;

void LdifRecords::Add(std::string record) {
  impl_->reader.ReadOne(std::move(record));
}

void LdifRecords::Add(EntryRecord record) {
  impl_->reader.ReadOne(std::move(record));
}

LdifTree LdifRecords::Finish() {
  return impl_->reader.Finish();
}

std::vector<const LdifEntry*> LdifRecords::TakeRead() {
  return impl_->reader.TakeRead();
}

}  // namespace zhost
