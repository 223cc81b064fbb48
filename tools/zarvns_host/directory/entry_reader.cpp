// The entry reader: each record's DN, class and values read into the host's entry.
#include "directory/entry_reader.h"

#include <lber.h>
#include <ldif.h>
#include <strings.h>

#include <cstring>
#include <iostream>
#include <utility>

#include "base/args.h"
#include "base/ldap_owners.h"
#include "directory/dn.h"
#include "directory/error.h"
#include "directory/schema_map.h"
#include "directory/tree_checks.h"
#include "directory/value_text.h"

namespace zhost {

namespace {

// Whether the value's line would be written in base64 ("GUID:: ..."): only
// a GUID's reading depends on it, so only a GUID's line is written to see.
bool WrittenInBase64(const AttributeValue& v) {
  // The server's GUID is read as its bytes however it would be written.
  if (SameName(v.name, "zarvGUID")) return true;
  if (!SameName(v.name, "GUID")) return false;
  TextPtr line(ldif_put_wrap(LDIF_PUT_VALUE, v.name.c_str(), v.value.data(), v.value.size(),
                             LDIF_LINE_WIDTH_MAX));
  return line != nullptr && std::strncmp(line.get() + v.name.size(), "::", 2) == 0;
}

// The host's modification time as the write-through writes it ("seconds.replica.event"), or
// nothing for another text.
std::optional<std::array<uint32_t, 3>> ModifyTime(const std::string& text) {
  std::array<uint32_t, 3> parts{};
  size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    size_t end = k < 2 ? text.find('.', at) : text.size();
    if (end == std::string::npos || end == at || end - at > 10) return std::nullopt;
    uint64_t n = 0;
    for (size_t i = at; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (n > (k == 0 ? 0xFFFFFFFFull : 0xFFFFull)) return std::nullopt;
    parts[k] = static_cast<uint32_t>(n);
    at = end + 1;
  }
  return parts;
}

// Whether the value is one of the entry's name's pairs.
bool IsNaming(const std::vector<NamePart>& naming, const AttributeValue& v) {
  for (const NamePart& part : naming)
    if (SameName(v.name, part.first.c_str()) &&
        strcasecmp(v.value.c_str(), part.second.c_str()) == 0)
      return true;
  return false;
}

}  // namespace

EntryReader::EntryReader(std::string source, const std::string& base, std::string serverEntry)
    : source_(std::move(source)), serverText_(std::move(serverEntry)) {
  if (!base.empty()) base_ = Normal(base, 0);
  baseText_ = base;
}

void EntryReader::Fail(unsigned long line, const std::string& what) const {
  FailAt(source_, line, what);
}

void EntryReader::Add(EntryRecord record) {
  ++records_;
  SourceLines where = LinesOf(record, records_);
  Read(record, where);
}

SourceLines EntryReader::LinesOf(const EntryRecord& record, unsigned long number) {
  SourceLines where;
  where.dn = number;
  where.values.reserve(record.values.size());
  for (const AttributeValue& v : record.values)
    where.values.push_back(ValueLine{number + 1 + where.values.size(), WrittenInBase64(v), false});
  return where;
}

PreparedRecord EntryReader::Prepare(EntryRecord record, unsigned long number) const {
  SourceLines where = LinesOf(record, number);
  return Prepare(std::move(record), std::move(where));
}

void EntryReader::Add(EntryRecord record, SourceLines lines) {
  ++records_;
  Read(record, lines);
}

DirectoryTree EntryReader::Finish() {
  if (!serverText_.empty() && tree_.server < 0)
    throw DirectoryError(source_ + ": --server-entry '" + serverText_ +
                         "' names no entry of the directory");
  CheckTree(source_, tree_, references_, byDn_, base_.empty(), namesEntries_ ? &baseText_ : nullptr,
            &guids_);
  return std::move(tree_);
}

std::vector<DirectoryEntry*> EntryReader::TakeRead() {
  std::vector<DirectoryEntry*> read;
  read.reserve(tree_.entries.size() - handed_);
  for (; handed_ < tree_.entries.size(); ++handed_) read.push_back(&tree_.entries[handed_]);
  return read;
}

const EntryReader::TypeFacts& EntryReader::FactsOf(const std::string& type) {
  thread_local std::unordered_map<std::string, TypeFacts> types_;
  auto it = types_.find(type);
  if (it != types_.end()) return it->second;
  TypeFacts f{IsBinaryType(type),
              SameName(type, "objectClass"),
              SameName(type, "structuralObjectClass"),
              SameName(type, "zarvClass"),
              IsOperational(type),
              SameName(type, "entryUUID"),
              SameName(type, "zarvGUID"),
              false,
              HostAttributeName(type),
              Fact::kValue};
  f.reference = SameName(f.hostName, "hostManages") || SameName(f.hostName, "hostSecurityEquals");
  f.fact = FactOf(f.hostName);
  return types_.emplace(type, std::move(f)).first->second;
}

void EntryReader::RefuseChangeRecord(const EntryRecord& record, const SourceLines& where) const {
  // Refused before the DN is taken for an entry's: "dn: X / changetype: delete" of an entry
  // above is a change to it, not X defined twice.
  for (size_t k = 0; k < record.values.size(); ++k) {
    const AttributeValue& v = record.values[k];
    if (!SameName(v.name, "changetype")) continue;
    std::string kind = v.value == "delete"                         ? "a delete record"
                       : v.value == "add"                          ? "an add record"
                       : v.value == "modify"                       ? "a modify record"
                       : v.value == "modrdn" || v.value == "moddn" ? "a rename record"
                                                                   : "a change record";
    Fail(where.values[k].line, "change records are not supported: '" + record.dn + "' is " + kind +
                                   " (changetype: " + v.value + "); give entries");
  }
}

void EntryReader::Read(EntryRecord& record, SourceLines& where) {
  if (!namesEntries_) return ReadRecord(record, where);
  try {
    ReadRecord(record, where);
  } catch (const DirectoryError& e) {
    // The record's DN stays where it is: the values alone move to the entry.
    throw NamedRefusal(e, record.dn);
  }
}

DirectoryError EntryReader::NamedRefusal(const DirectoryError& e, const std::string& dn) const {
  std::string what = e.what(), problem, below = dn;
  if (!baseText_.empty()) below = BelowBase(dn, baseText_, &problem).value_or(dn);
  if (dn.empty() || TextProblem(dn) || what.find("'" + dn + "'") != std::string::npos ||
      what.find("'" + below + "'") != std::string::npos)
    return e;
  return DirectoryError(what + ", in entry '" + dn + "'");
}

PreparedRecord EntryReader::Prepare(EntryRecord record, SourceLines lines) const {
  PreparedRecord p;
  if (record.dn.empty()) {  // the tree record: the tree's own
    p.whole = true;
    p.record = std::move(record);
    p.where = std::move(lines);
    return p;
  }
  try {
    CheckText(record, lines);
    RefuseChangeRecord(record, lines);
  } catch (const DirectoryError& e) {
    p.fault = e.what();
    p.record.dn = std::move(record.dn);
    return p;
  }
  ReadAlone(record, lines, p);
  return p;
}

void EntryReader::Add(PreparedRecord record) {
  ++records_;
  if (record.whole) return Read(record.record, record.where);
  if (!namesEntries_) return Take(record);
  try {
    Take(record);
  } catch (const DirectoryError& e) {
    throw NamedRefusal(e, record.record.dn);
  }
}

void EntryReader::ReadRecord(EntryRecord& record, SourceLines& where) {
  CheckText(record, where);
  if (record.dn.empty()) {
    ReadTreeRecord(record, where);
    return;
  }
  RefuseChangeRecord(record, where);
  if (IsBaseRecord(record, where.dn)) return;
  PreparedRecord p;
  ReadAlone(record, where, p);
  Take(p);
}

void EntryReader::ReadAlone(EntryRecord& record, SourceLines& where, PreparedRecord& p) const {
  const std::string& dn = record.dn;
  std::vector<AttributeValue>& values = record.values;
  DirectoryEntry& e = p.entry;
  // A refusal is kept for the ordered step, which gives it after the name's checks when the
  // reading came that far.
  try {
    e.line = static_cast<uint32_t>(where.dn);
    e.dn = base_.empty() ? dn : Below(dn, where.dn);
    std::string problem;
    std::optional<ParsedDn> name = ParseDn(e.dn, &problem);
    if (!name) Fail(e.line, problem);
    e.rdn = std::move(name->rdn);
    std::vector<NamePart> naming = HostRdnParts(e.rdn);
    if (!name->multiValued && naming.size() > 1) {
      // The host holds a name as its text, where this one reads as the multi-valued name of
      // its pairs: the host would take the one for the other.
      p.notes.push_back("zarvns-host: " + source_ + ":" + std::to_string(where.dn) + ": entry '" +
                        dn +
                        "': its name's value reads in the host as a multi-valued name: left out");
      p.record.dn = dn;
      return;
    }
    p.placed = true;
    p.normal = std::move(name->normal);
    p.parentAt = name->parentAt;
    p.hash = NameIndex::Hash(p.normal);
    if (p.parentAt != std::string::npos)
      p.parentHash = NameIndex::Hash(std::string_view(p.normal).substr(p.parentAt));
    std::vector<std::string> classes;
    std::string structural, zarvClass;
    bool projectClass = false;
    for (const AttributeValue& v : values) {
      const TypeFacts& f = FactsOf(v.name);
      if (f.objectClass) classes.push_back(v.value);
      if (f.objectClass) projectClass |= IsProjectClass(v.value);
      if (f.structural) structural = v.value;
      if (f.zarvClass) zarvClass = v.value;
    }
    // A referral object stands for a part of the tree on another server, and no referral is
    // followed: it is left out, read from an export or from the server (which sends it as an
    // entry when asked to, ldap/search.h).
    for (const std::string& c : classes)
      if (SameName(c, "referral")) {
        std::string to;
        for (const AttributeValue& v : values)
          if (SameName(v.name, "ref")) to += " " + v.value;
        p.notes.push_back("zarvns-host: " + source_ + ":" + std::to_string(where.dn) + ": entry '" +
                          dn + "' is a referral" + (to.empty() ? "" : " to" + to) +
                          ": left out (no referral is followed)");
        p.record.dn = dn;
        return;
      }
    ClassChoice choice = ChooseHostClass(classes, structural, zarvClass);
    if (choice.serverForm) {
      e.objectClass = choice.hostClass;
      if (e.objectClass.empty()) {
        std::string list;
        for (const std::string& c : classes) list += (list.empty() ? "" : ", ") + c;
        Fail(e.line, "entry '" + dn + "': no known structural class among " + list +
                         ": the host class cannot be chosen");
      }
    }
    std::string binary;  // the binary types left out, noted once each
    for (size_t k = 0; k < values.size(); ++k) {
      AttributeValue& v = values[k];
      ValueLine& w = where.values[k];
      const TypeFacts& f = FactsOf(v.name);
      // A stock entry keeps every class the server holds beside the host class; an entry of the
      // project's classes is its host class.
      if (choice.serverForm && f.objectClass && !projectClass &&
          (classes.size() > 1 || !base_.empty()))
        e.attributes.push_back(AttributeValue{"objectClass", std::move(v.value)});
      if (choice.serverForm && (f.objectClass || f.zarvClass)) continue;
      if (f.binary) {
        if (binary.find(";" + v.name + ";") == std::string::npos) {
          binary += ";" + v.name + ";";
          p.notes.push_back("zarvns-host: " + source_ + ":" + std::to_string(w.line) + ": entry '" +
                            e.dn + "': the bytes of '" + v.name + "' are not text: left out");
        }
        continue;
      }
      if (f.operational) {
        if (f.uuid) e.uuid = v.value;  // the server's, which keeps the entry's ID
        if (SameName(v.name, "zarvModifyTime")) e.editFacts().modifyTime = ModifyTime(v.value);
        continue;
      }
      if (IsNaming(naming, v)) continue;  // the entry's own name
      // The server holds the GUID's 16 bytes, however they were written.
      if (f.zarvGuid) w.base64 = true;
      v.name = f.hostName;
      if (!base_.empty() && f.reference) v.value = Below(v.value, w.line);
      // The entry's index is the ordered step's: its references take it there.
      ReadFact(source_, e, -1, v, w, f.fact, &p.references);
    }
    if (e.objectClass.empty()) Fail(e.line, "entry '" + e.dn + "' has no objectClass");
  } catch (const DirectoryError& error) {
    p.fault = error.what();
    p.record.dn = dn;
    return;
  }
  // An entry without the project's GUID has the server's UUID as its GUID, the same 16 bytes.
  // A UUID of another form than 8-4-4-4-12 gives none.
  if (!e.guid && !e.uuid.empty()) {
    try {
      e.guid = ParseGuid(e.uuid, true);
      e.guidFromUuid = true;
    } catch (const UsageError&) {
    }
  }
  e.attributes.Shrink();
  p.kept = true;
  p.record.dn = dn;
}

void EntryReader::Take(PreparedRecord& p) {
  DirectoryEntry& e = p.entry;
  if (p.placed) {
    if (byDn_.Find(p.normal, p.hash) >= 0) Fail(e.line, "entry '" + e.dn + "' is defined twice");
    if (p.parentAt != std::string::npos && !alone_) {
      e.parent = byDn_.Find(std::string_view(p.normal).substr(p.parentAt), p.parentHash);
      if (e.parent < 0) Fail(e.line, "the parent of '" + e.dn + "' is not defined above it");
    }
  }
  for (const std::string& note : p.notes) std::cerr << note << std::endl;
  if (!p.fault.empty()) throw DirectoryError(p.fault);
  if (!p.kept) return;
  int index = static_cast<int>(tree_.entries.size());
  for (Reference& r : p.references) {
    r.entry = index;
    references_.push_back(std::move(r));
  }
  if (!serverText_.empty() && IsServerEntry(p.normal)) e.server = true;
  byDn_.Add(p.normal, p.hash);
  if (e.server) {
    if (tree_.server >= 0)
      Fail(e.line, "a second server entry: '" + tree_.entries[tree_.server].dn +
                       "' already has hostServer");
    tree_.server = index;
  }
  tree_.entries.push_back(std::move(e));
  if (!alone_) guids_.Take(source_, tree_, tree_.entries.back(), index);
}

// Every value but a GUID's bytes is text: UTF-8 without a NUL byte.
void EntryReader::CheckText(const EntryRecord& record, const SourceLines& where) const {
  if (auto problem = TextProblem(record.dn)) Fail(where.dn, "the DN " + *problem);
  for (size_t k = 0; k < record.values.size(); ++k) {
    const AttributeValue& v = record.values[k];
    if (auto problem = ValueProblem(v.name, v.value, where.values[k].base64))
      Fail(where.values[k].line, *problem);
  }
}

void EntryReader::ReadTreeRecord(const EntryRecord& record, const SourceLines& where) {
  for (size_t k = 0; k < record.values.size(); ++k) {
    const AttributeValue& v = record.values[k];
    unsigned long line = where.values[k].line;
    if (where.values[k].url) Fail(line, "values by URL (':<') are not supported");
    if (!SameName(v.name, "treeName"))
      Fail(line, "the tree record ('dn:') holds only treeName, not '" + v.name + "'");
    if (tree_.treeName) Fail(line, "a second treeName");
    if (v.value.empty()) Fail(line, "an empty treeName");
    tree_.treeName = v.value;
  }
}

// A server's base entry (class zarvTree, or the base given) stands for the
// root: its zarvTreeName is the tree's name, and the names below it lose it.
// Only the first record can be it.
bool EntryReader::IsBaseRecord(const EntryRecord& record, unsigned long dnLine) {
  if (!tree_.entries.empty() || tree_.treeName) return false;
  bool tree = !base_.empty() && Normal(record.dn, dnLine) == base_;
  for (size_t k = 0; k < record.values.size() && !tree; ++k)
    tree = SameName(record.values[k].name, "objectClass") && IsTreeClass(record.values[k].value);
  if (!tree) return false;
  base_ = Normal(record.dn, dnLine);
  baseText_ = record.dn;
  for (const AttributeValue& v : record.values)
    if (!IsOperational(v.name)) tree_.baseValues.push_back(v);
  for (const AttributeValue& v : record.values)
    if (SameName(v.name, "zarvTreeName") && !v.value.empty()) tree_.treeName = v.value;
  // A stock directory's base has no name of the tree: its own first value names it.
  if (!tree_.treeName) {
    std::string problem;
    std::optional<ParsedDn> name = ParseDn(record.dn, &problem);
    if (name) tree_.treeName = HostRdnParts(name->rdn).front().second;
  }
  return true;
}

// The entry --server-entry names, written below the base or with it.
bool EntryReader::IsServerEntry(const std::string& normal) {
  if (serverNormal_.empty()) {
    std::string problem, below = serverText_;
    if (!base_.empty())
      if (std::optional<std::string> cut = BelowBase(serverText_, baseText_, &problem))
        below = *cut;
    std::optional<ParsedDn> name = ParseDn(below, &problem);
    if (!name) throw DirectoryError(source_ + ": --server-entry: " + problem);
    serverNormal_ = std::move(name->normal);
  }
  return normal == serverNormal_;
}

std::string EntryReader::Normal(const std::string& dn, unsigned long line) const {
  std::string problem;
  std::optional<ParsedDn> name = ParseDn(dn, &problem);
  if (!name) Fail(line, problem);
  return std::move(name->normal);
}

std::string EntryReader::Below(const std::string& dn, unsigned long line) const {
  std::string problem;
  std::optional<std::string> below = BelowBase(dn, baseText_, &problem);
  if (!below) Fail(line, problem);
  return std::move(*below);
}

std::optional<DirectoryEntry> ReadEntry(const std::string& source, EntryRecord record,
                                        const std::string& base, const std::string& uuid) {
  // A followed change names its entry's UUID beside the record, which need not carry it.
  bool carried = false;
  for (const AttributeValue& v : record.values) carried |= SameName(v.name, "entryUUID");
  if (!carried && !uuid.empty()) record.values.push_back(AttributeValue{"entryUUID", uuid});
  // One record on its own: its parent and its DN references are not looked
  // for, and the tree's checks are left to the tree it joins.
  EntryReader reader(source, base);
  reader.alone_ = true;
  reader.NameEntries();
  reader.Add(std::move(record));
  if (reader.tree_.entries.empty()) return std::nullopt;
  return std::move(reader.tree_.entries[0]);
}

}  // namespace zhost
