// Reading entry records, from any source, into the checked tree of the host's entries.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "directory/entry_record.h"
#include "directory/error.h"
#include "directory/host_facts.h"
#include "directory/name_index.h"
#include "directory/tree.h"
#include "directory/tree_checks.h"

namespace zhost {

// Where an LDIF record's lines stood in its text and how each value was written, for messages
// that name the lines. A source without text (a server) gives none.
struct SourceLines {
  unsigned long dn = 0;           // the line of its "dn:"
  std::vector<ValueLine> values;  // index for index with the record's values
};

// A record read as far as it can be without the records before it (EntryReader::Prepare), for
// the reader to take in the source's order (EntryReader::Add): what is left is the tree's part,
// the name's place among the others, and the outcome the record's own reading came to (the
// entry, a refusal, or left out with a note).
class PreparedRecord {
 private:
  friend class EntryReader;
  bool whole = false;   // read by the reader itself when taken (a tree record, or early)
  bool placed = false;  // its name reached the tree's checks (defined once, parent above it)
  bool kept = false;    // the entry joins the tree
  EntryRecord record;   // the DN as the source wrote it; the values too when `whole`
  SourceLines where;    // when `whole`
  std::vector<std::string> notes;       // said on standard error when taken, in order
  std::string fault;                    // the refusal, once notes and checks are past; "" none
  std::string normal;                   // the name's normal form
  size_t parentAt = std::string::npos;  // where its parent's begins in `normal`
  uint64_t hash = 0, parentHash = 0;    // theirs in the reader's index (NameIndex::Hash)
  DirectoryEntry entry;
  std::vector<Reference> references;  // their entry index set when taken
};

// Reads the records of one source, in the source's order, parents before children, into the host's
// entries by the rules of directory/tree.h; entries in an LDAP server's form (several object
// classes) read by those of directory/schema_map.h. `base`, or the entry of class zarvTree (the
// first record only), is the server's base entry: it stands for the root, and the names below it
// lose it; with no zarvTreeName on it, the tree is named by the value of the base's first
// component. `serverEntry` (a DN below the base, or with it) names an entry that stands for the
// server's own, whatever its classes. A server's tree (one with a base entry) needs no server
// entry; an LDIF file of the host's own form does. A record with an empty DN is the tree record
// (treeName only).
// Refusals throw DirectoryError naming `source` and the line: the record's own lines when given,
// else lines counted from the record's number (its DN at its number, each value on the next).
// Used from one thread; the entries TakeRead gives may be read by another (see there), and
// records may be prepared on any number of others (see Prepare).
class EntryReader {
 public:
  explicit EntryReader(std::string source, const std::string& base = "",
                       std::string serverEntry = "");

  // From now on a refusal also names its entry, as the source writes its DN (", in entry
  // 'DN'"), unless the message names it already: for a server's records, whose lines do not
  // locate them as a file's do.
  void NameEntries() { namesEntries_ = true; }
  void Add(EntryRecord record);
  void Add(EntryRecord record, SourceLines lines);
  // Whether records may now be prepared apart: the base entry, when there is one, is read (the
  // first record that is an entry or the tree record settles it), and nothing Prepare reads of
  // the reader changes again. Only on the reader's thread.
  bool Settled() const { return !tree_.entries.empty() || tree_.treeName.has_value(); }
  // Reads a record as far as it goes alone, its refusal kept for Add, on any thread and beside
  // Add, once Settled() has answered true on the reader's thread before the call (a tree record
  // is left whole to Add). Taken by Add(PreparedRecord) in the source's order, it gives what
  // Add(record, lines) gives: the same entry, the same notes, the same first refusal.
  PreparedRecord Prepare(EntryRecord record, SourceLines lines) const;
  // The same for a record without text (a server's), its lines counted from `number`, its
  // number in the source (from 1, as Add(record) counts the records given).
  PreparedRecord Prepare(EntryRecord record, unsigned long number) const;
  void Add(PreparedRecord record);
  unsigned long records() const { return records_; }  // the records given so far
  // Makes room for about `entries` entries in the reader's indexes.
  void Reserve(size_t entries) {
    byDn_.Reserve(entries, entries * 32);
    guids_.Reserve(entries);
  }
  const std::string& source() const { return source_; }
  // The whole tree, checked (directory/tree_checks.h).
  DirectoryTree Finish();
  // The entries read since the last call, in the tree's order: each stays
  // where it is, and only its references (manages, equivalentTo) change,
  // until the tree is finished, so that another thread may read the rest
  // and shed its values (seeding the host while the reading goes on:
  // TreeSeed::AddAndShed); the reader no longer reads their values.
  std::vector<DirectoryEntry*> TakeRead();

 private:
  friend std::optional<DirectoryEntry> ReadEntry(const std::string&, EntryRecord,
                                                 const std::string&, const std::string&);
  // What the reader does with a value of a type, found once per type: the
  // server's entries repeat a handful of types a million times.
  struct TypeFacts {
    bool binary, objectClass, structural, zarvClass, operational, uuid, zarvGuid, reference;
    std::string hostName;
    Fact fact;
  };
  // Found once per type and thread (a thread's own table).
  static const TypeFacts& FactsOf(const std::string& type);
  [[noreturn]] void Fail(unsigned long line, const std::string& what) const;
  // A record without text's lines: its DN at `number`, each value on the next.
  static SourceLines LinesOf(const EntryRecord& record, unsigned long number);
  // The record's values move to the entry; `where` stands index for index beside them.
  void Read(EntryRecord& record, SourceLines& where);
  void ReadRecord(EntryRecord& record, SourceLines& where);
  // The reading of an entry's record past its text and base checks, on any thread.
  void ReadAlone(EntryRecord& record, SourceLines& where, PreparedRecord& out) const;
  // The refusal as NameEntries has it name the record's entry, written `dn` by the source.
  DirectoryError NamedRefusal(const DirectoryError& e, const std::string& dn) const;
  // The ordered step: the name's checks, the notes, the refusal, the entry joining the tree.
  void Take(PreparedRecord& p);
  void CheckText(const EntryRecord& record, const SourceLines& where) const;
  void ReadTreeRecord(const EntryRecord& record, const SourceLines& where);
  bool IsBaseRecord(const EntryRecord& record, unsigned long dnLine);
  // Refuses a change record (changetype: delete, add, modify, modrdn) as what it is.
  void RefuseChangeRecord(const EntryRecord& record, const SourceLines& where) const;
  std::string Normal(const std::string& dn, unsigned long line) const;
  std::string Below(const std::string& dn, unsigned long line) const;
  bool IsServerEntry(const std::string& normal);

  std::string source_;
  std::string base_;          // normal form of the base entry's DN, once known
  std::string baseText_;      // and as it was written
  std::string serverText_;    // --server-entry as given, or ""
  std::string serverNormal_;  // its normal form below the base, once the base is known
  unsigned long records_ = 0;
  bool namesEntries_ = false;
  size_t handed_ = 0;  // entries given out by TakeRead
  DirectoryTree tree_;
  NameIndex byDn_;  // entries by their normal DN: a name's number is its entry's index
  std::vector<Reference> references_;
  GuidCheck guids_;
  bool alone_ = false;  // one record on its own (ReadEntry)
};

// One entry record of a server below `base`, read by the same rules, for a
// change that arrives on its own: its parent is not looked for (parent stays
// -1) and its DN references (hostManages, hostSecurityEquals) are not kept.
// `uuid`, when the record carries no entryUUID, is the entry's (the sync state's).
// Nothing (no entry) for the base entry itself. Throws DirectoryError.
std::optional<DirectoryEntry> ReadEntry(const std::string& source, EntryRecord record,
                                        const std::string& base, const std::string& uuid = "");

}  // namespace zhost
