// Reading one piece of LDIF text into records; OpenLDAP's reader does the folding and base64.
#include "ldif/records.h"

#include <lber.h>
#include <ldif.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/ldap_owners.h"
#include "directory/dn.h"
#include "directory/error.h"
#include "directory/value_text.h"
#include "ldif/bounds.h"

namespace zhost {

namespace {

// One record's logical lines, base64 decoded: the version line (the file's first record only)
// and the line after it, which must be the record's "dn:", apart; the rest are the record's values.
struct RecordText {
  std::optional<AttributeValue> version, head;
  ValueLine versionAt{}, headAt{};
  EntryRecord record;  // its DN still in `head`
  SourceLines where;
};

// Splits a record buffer into its logical lines with the reader's own folding;
// its first line is line `start` of the text.
RecordText Lines(const std::string& name, char* buffer, unsigned long start, bool first) {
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
  RecordText text;
  text.record.values.reserve(numbers.size());
  text.where.values.reserve(numbers.size());
  auto add = [&](AttributeValue v, ValueLine at) {
    if (!text.version && !text.head && first && SameName(v.name, "version")) {
      text.version = std::move(v);
      text.versionAt = at;
    } else if (!text.head) {
      text.head = std::move(v);
      text.headAt = at;
    } else {
      text.record.values.push_back(std::move(v));
      text.where.values.push_back(at);
    }
  };
  char* next = buffer;
  size_t k = 0;
  for (char* raw; (raw = ldif_getline(&next)) != nullptr; ++k) {
    unsigned long number = k < numbers.size() ? numbers[k] : start;
    const char* colon = std::strchr(raw, ':');
    bool url = colon != nullptr && colon[1] == '<';
    bool base64 = colon != nullptr && colon[1] == ':';
    // libldap takes ": value" as a value of an attribute with no name.
    if (colon == raw) FailAt(name, number, "malformed line: no attribute name before ':'");
    if (url) {
      add(AttributeValue{std::string(raw, static_cast<size_t>(colon - raw)), ""},
          ValueLine{number, false, true});
      continue;
    }
    berval type{};
    OwnedBerval value;
    int freeValue = 0;
    int parsed = ldif_parse_line2(raw, &type, value.out(), &freeValue);
    // Unless the reader says so, the value points into the line.
    if (!freeValue) value.Disown();
    if (parsed < 0)
      FailAt(name, number,
             base64 ? "malformed base64 value" : "malformed line: expected 'attribute: value'");
    add(AttributeValue{std::string(type.bv_val, type.bv_len), value.text()},
        ValueLine{number, base64, false});
  }
  return text;
}

// Refuses a record at a line: a value of the record that is not text (which the entry reader
// would refuse) is named first, as it is in a record of the right form.
[[noreturn]] void Refuse(const std::string& name, const RecordText& text, unsigned long line,
                         const std::string& what) {
  auto check = [&](const AttributeValue& v, const ValueLine& at) {
    if (auto problem = ValueProblem(v.name, v.value, at.base64)) FailAt(name, at.line, *problem);
  };
  if (text.version) check(*text.version, text.versionAt);
  if (text.head) check(*text.head, text.headAt);
  for (size_t k = 0; k < text.record.values.size(); ++k)
    check(text.record.values[k], text.where.values[k]);
  FailAt(name, line, what);
}

// One record's lines, checked as far as they go without the reader; `first` for the file's
// first record, which may begin with the version line. Nothing for a record of the version line
// alone. Throws DirectoryError.
std::optional<ReadyRecord> Prepare(const std::string& name, char* buffer, unsigned long start,
                                   bool first) {
  RecordText text = Lines(name, buffer, start, first);
  if (text.version && text.version->value != "1")
    Refuse(name, text, text.versionAt.line,
           "unsupported LDIF version '" + text.version->value + "'");
  if (!text.head) return std::nullopt;
  if (!SameName(text.head->name, "dn"))
    Refuse(name, text, text.headAt.line, "a record must begin with 'dn:'");
  text.record.dn = std::move(text.head->value);
  text.where.dn = text.headAt.line;
  return ReadyRecord{std::move(text.record), std::move(text.where)};
}

}  // namespace

void GiveRecord(const std::string& name, EntryReader& reader, char* buffer, unsigned long start,
                bool first) {
  if (std::optional<ReadyRecord> ready = Prepare(name, buffer, start, first))
    reader.Add(std::move(ready->record), std::move(ready->where));
}

namespace {

// The lines of the text by number, found by walking forward from the last one asked for:
// the reader asks for lines in ascending order, so a whole file costs one pass and no copy.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  // Whether line `n` (counted from 1) is in the text and holds only blanks (a "\r" ending it
  // aside).
  bool Blank(unsigned long n) {
    if (n == 0) return false;
    if (n < line_) line_ = 1, at_ = 0;
    for (; line_ < n && at_ < text_.size(); ++line_) {
      size_t eol = text_.find('\n', at_);
      at_ = eol == std::string::npos ? text_.size() : eol + 1;
    }
    if (line_ < n || at_ >= text_.size()) return false;
    size_t eol = std::min(text_.find('\n', at_), text_.size());
    if (eol > at_ && text_[eol - 1] == '\r') --eol;
    for (size_t i = at_; i < eol; ++i)
      if (text_[i] != ' ' && text_[i] != '\t') return false;
    return true;
  }

 private:
  std::string_view text_;
  unsigned long line_ = 1;  // the line that begins at at_
  size_t at_ = 0;
};

// The first line of a record whose last line read is `lineno`. The reader
// skips blank lines and paragraphs of comments only, so the count goes back
// from the end: the record ends at lineno, or just before it when a blank
// line ended it.
unsigned long StartLine(LineCursor& lines, const char* buffer, unsigned long lineno) {
  unsigned long end = lineno;
  if (end > 0 && lines.Blank(end)) --end;
  size_t length = std::strlen(buffer);
  unsigned long count = static_cast<unsigned long>(std::count(buffer, buffer + length, '\n'));
  if (length > 0 && buffer[length - 1] != '\n') ++count;
  return end + 1 > count ? end + 1 - count : 1;
}

}  // namespace

void ReadPiece(const std::string& name, std::string_view piece, unsigned long firstLine,
               bool fileStart, const std::function<void(ReadyRecord)>& ready) {
  LineCursor lines(piece);
  // libldap's reader only reads the text it is given.
  std::unique_ptr<LDIFFP, decltype(&ldif_close)> fp(
      ldif_open_mem(const_cast<char*>(piece.data()), piece.size(), "r"), &ldif_close);
  if (!fp) throw DirectoryError(name + ": cannot read: " + std::strerror(errno));
  unsigned long lineno = 0, before = firstLine - 1;
  // The reader's record buffer, freed also when a record is refused.
  GrownBuffer buffer;
  bool first = fileStart;
  int rc;
  while ((rc = ldif_read_record(fp.get(), &lineno, buffer.data(), buffer.size())) > 0) {
    // A record of comments only comes without a buffer.
    if (buffer.get() != nullptr)
      if (std::optional<ReadyRecord> r =
              Prepare(name, buffer.get(), before + StartLine(lines, buffer.get(), lineno), first))
        ready(std::move(*r));
    first = false;
  }
  if (rc < 0) FailAt(name, before + lineno, "the LDIF reader failed");
}

}  // namespace zhost
