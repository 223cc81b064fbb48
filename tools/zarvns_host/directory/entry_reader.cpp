// The entry reader: each record's DN, class and values read into the host's entry.
#include "directory/entry_reader.h"

#include <lber.h>
#include <ldif.h>
#include <strings.h>

#include <cstring>
#include <utility>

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

}  // namespace

EntryReader::EntryReader(std::string source, const std::string& base) : source_(std::move(source)) {
  if (!base.empty()) base_ = Normal(base, 0);
  baseText_ = base;
}

void EntryReader::Fail(unsigned long line, const std::string& what) const {
  FailAt(source_, line, what);
}

void EntryReader::Add(EntryRecord record) {
  ++records_;
  std::vector<RecordLine> lines;
  lines.reserve(record.values.size());
  for (AttributeValue& v : record.values) {
    bool base64 = WrittenInBase64(v);
    lines.push_back(RecordLine{records_ + 1 + lines.size(), std::move(v.name), std::move(v.value),
                               base64, false});
  }
  Read(record.dn, records_, lines);
}

void EntryReader::Add(EntryRecord record, const RecordLines& where) {
  ++records_;
  std::vector<RecordLine> lines;
  lines.reserve(record.values.size());
  for (size_t k = 0; k < record.values.size(); ++k) {
    const RecordLines::Value& w = where.values[k];
    lines.push_back(RecordLine{w.line, std::move(record.values[k].name),
                               std::move(record.values[k].value), w.base64, w.url});
  }
  Read(record.dn, where.dn, lines);
}

DirectoryTree EntryReader::Finish() {
  CheckTree(source_, tree_, references_, byDn_);
  return std::move(tree_);
}

std::vector<const DirectoryEntry*> EntryReader::TakeRead() {
  std::vector<const DirectoryEntry*> read;
  read.reserve(tree_.entries.size() - handed_);
  for (; handed_ < tree_.entries.size(); ++handed_) read.push_back(&tree_.entries[handed_]);
  return read;
}

const EntryReader::TypeFacts& EntryReader::FactsOf(const std::string& type) {
  auto it = types_.find(type);
  if (it != types_.end()) return it->second;
  TypeFacts f{SameName(type, "objectClass"),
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

void EntryReader::Read(const std::string& dn, unsigned long dnLine,
                       std::vector<RecordLine>& lines) {
  CheckText(dn, dnLine, lines);
  if (dn.empty()) {
    ReadTreeRecord(lines);
    return;
  }
  if (IsBaseRecord(dn, dnLine, lines)) return;
  DirectoryEntry e;
  e.line = dnLine;
  e.dn = base_.empty() ? dn : Below(dn, dnLine);
  std::string problem;
  std::optional<ParsedDn> name = ParseDn(e.dn, &problem);
  if (!name) Fail(e.line, problem);
  e.rdn = std::move(name->rdn);
  if (byDn_.count(name->normal)) Fail(e.line, "entry '" + e.dn + "' is defined twice");
  if (name->parentAt != std::string::npos && !alone_) {
    auto it = byDn_.find(name->normal.substr(name->parentAt));
    if (it == byDn_.end()) Fail(e.line, "the parent of '" + e.dn + "' is not defined above it");
    e.parent = it->second;
  }
  std::vector<std::string> classes;
  std::string structural, zarvClass;
  for (const RecordLine& l : lines) {
    const TypeFacts& f = FactsOf(l.type);
    if (f.objectClass) classes.push_back(l.value);
    if (f.structural) structural = l.value;
    if (f.zarvClass) zarvClass = l.value;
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
  std::string namingType = e.rdn.substr(0, e.rdn.find('='));
  std::string namingValue = e.rdn.substr(e.rdn.find('=') + 1);
  int index = static_cast<int>(tree_.entries.size());
  for (RecordLine& l : lines) {
    const TypeFacts& f = FactsOf(l.type);
    if (choice.serverForm && (f.objectClass || f.zarvClass)) continue;
    if (f.operational) {
      if (f.uuid) e.uuid = l.value;  // the server's, which keeps the entry's ID
      continue;
    }
    if (SameName(l.type, namingType.c_str()) &&
        strcasecmp(l.value.c_str(), namingValue.c_str()) == 0)
      continue;  // the entry's own name
    // The server holds the GUID's 16 bytes, however they were written.
    if (f.zarvGuid) l.base64 = true;
    l.type = f.hostName;
    if (!base_.empty() && f.reference) l.value = Below(l.value, l.number);
    ReadFact(source_, e, index, l, f.fact, &references_);
  }
  if (e.objectClass.empty()) Fail(e.line, "entry '" + e.dn + "' has no objectClass");
  byDn_[std::move(name->normal)] = index;
  if (e.server) {
    if (tree_.server >= 0)
      Fail(e.line, "a second server entry: '" + tree_.entries[tree_.server].dn +
                       "' already has hostServer");
    tree_.server = index;
  }
  tree_.entries.push_back(std::move(e));
}

// Every value but a GUID's bytes is text: UTF-8 without a NUL byte.
void EntryReader::CheckText(const std::string& dn, unsigned long dnLine,
                            const std::vector<RecordLine>& lines) const {
  if (auto problem = TextProblem(dn)) Fail(dnLine, "the DN " + *problem);
  for (const RecordLine& l : lines)
    if (auto problem = ValueProblem(l.type, l.value, l.base64)) Fail(l.number, *problem);
}

void EntryReader::ReadTreeRecord(const std::vector<RecordLine>& lines) {
  for (const RecordLine& l : lines) {
    if (l.url) Fail(l.number, "values by URL (':<') are not supported");
    if (!SameName(l.type, "treeName"))
      Fail(l.number, "the tree record ('dn:') holds only treeName, not '" + l.type + "'");
    if (tree_.treeName) Fail(l.number, "a second treeName");
    if (l.value.empty()) Fail(l.number, "an empty treeName");
    tree_.treeName = l.value;
  }
}

// A server's base entry (class zarvTree, or the base given) stands for the
// root: its zarvTreeName is the tree's name, and the names below it lose it.
// Only the first record can be it.
bool EntryReader::IsBaseRecord(const std::string& dn, unsigned long dnLine,
                               const std::vector<RecordLine>& lines) {
  if (!tree_.entries.empty() || tree_.treeName) return false;
  bool tree = !base_.empty() && Normal(dn, dnLine) == base_;
  for (size_t k = 0; k < lines.size() && !tree; ++k)
    tree = SameName(lines[k].type, "objectClass") && IsTreeClass(lines[k].value);
  if (!tree) return false;
  base_ = Normal(dn, dnLine);
  baseText_ = dn;
  for (const RecordLine& l : lines)
    if (SameName(l.type, "zarvTreeName") && !l.value.empty()) tree_.treeName = l.value;
  return true;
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
                                        const std::string& base) {
  // One record on its own: its parent and its DN references are not looked
  // for, and the tree's checks are left to the tree it joins.
  EntryReader reader(source, base);
  reader.alone_ = true;
  reader.Add(std::move(record));
  if (reader.tree_.entries.empty()) return std::nullopt;
  return std::move(reader.tree_.entries[0]);
}

}  // namespace zhost
