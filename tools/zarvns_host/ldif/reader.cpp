// Reading LDIF text into records; OpenLDAP's reader does the folding and base64.
#include "ldif/reader.h"

#include <lber.h>
#include <ldif.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "base/ldap_owners.h"
#include "directory/dn.h"
#include "directory/error.h"
#include "directory/value_text.h"
#include "ldif/bounds.h"

namespace zhost {

namespace {

// One logical line of a record: its type and value, base64 decoded.
struct LdifLine {
  unsigned long number;
  std::string type, value;
  bool base64, url;
};

// Splits a record buffer into its logical lines with the reader's own folding;
// its first line is line `start` of the text.
std::vector<LdifLine> Lines(const std::string& name, char* buffer, unsigned long start) {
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
  std::vector<LdifLine> lines;
  char* next = buffer;
  size_t k = 0;
  for (char* raw; (raw = ldif_getline(&next)) != nullptr; ++k) {
    unsigned long number = k < numbers.size() ? numbers[k] : start;
    const char* colon = std::strchr(raw, ':');
    bool url = colon != nullptr && colon[1] == '<';
    bool base64 = colon != nullptr && colon[1] == ':';
    if (url) {
      lines.push_back(
          LdifLine{number, std::string(raw, static_cast<size_t>(colon - raw)), "", false, true});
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
    lines.push_back(
        LdifLine{number, std::string(type.bv_val, type.bv_len), value.text(), base64, false});
  }
  return lines;
}

// Refuses a record at a line: a value of the record that is not text (which the entry reader
// would refuse) is named first, as it is in a record of the right form.
[[noreturn]] void Refuse(const std::string& name, const std::vector<LdifLine>& lines,
                         unsigned long line, const std::string& what) {
  for (const LdifLine& l : lines)
    if (auto problem = ValueProblem(l.type, l.value, l.base64)) FailAt(name, l.number, *problem);
  FailAt(name, line, what);
}

// Gives one record's lines to the reader; `first` for the file's first record,
// which may begin with the version line.
void Give(const std::string& name, EntryReader& reader, char* buffer, unsigned long start,
          bool first) {
  std::vector<LdifLine> lines = Lines(name, buffer, start);
  size_t i = 0;
  if (first && !lines.empty() && SameName(lines[0].type, "version")) {
    if (lines[0].value != "1")
      Refuse(name, lines, lines[0].number, "unsupported LDIF version '" + lines[0].value + "'");
    ++i;
  }
  if (i == lines.size()) return;
  if (!SameName(lines[i].type, "dn"))
    Refuse(name, lines, lines[i].number, "a record must begin with 'dn:'");
  EntryRecord record{std::move(lines[i].value), {}};
  RecordLines where;
  where.dn = lines[i].number;
  record.values.reserve(lines.size() - i - 1);
  where.values.reserve(lines.size() - i - 1);
  for (++i; i < lines.size(); ++i) {
    LdifLine& l = lines[i];
    record.values.push_back(AttributeValue{std::move(l.type), std::move(l.value)});
    where.values.push_back(RecordLines::Value{l.number, l.base64, l.url});
  }
  reader.Add(std::move(record), where);
}

// The first line of a record whose last line read is `lineno`. The reader
// skips blank lines and paragraphs of comments only, so the count goes back
// from the end: the record ends at lineno, or just before it when a blank
// line ended it.
unsigned long StartLine(const std::vector<std::string>& fileLines, const char* buffer,
                        unsigned long lineno) {
  unsigned long end = lineno;
  if (end > 0 && end < fileLines.size() &&
      fileLines[end].find_first_not_of(" \t") == std::string::npos)
    --end;
  size_t length = std::strlen(buffer);
  unsigned long lines = static_cast<unsigned long>(std::count(buffer, buffer + length, '\n'));
  if (length > 0 && buffer[length - 1] != '\n') ++lines;
  return end + 1 > lines ? end + 1 - lines : 1;
}

void ReadRecords(const std::string& name, std::string& text, EntryReader& reader) {
  std::vector<std::string> fileLines{""};  // lines count from 1
  {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      fileLines.push_back(l);
    }
  }
  std::unique_ptr<LDIFFP, decltype(&ldif_close)> fp(ldif_open_mem(text.data(), text.size(), "r"),
                                                    &ldif_close);
  if (!fp) throw DirectoryError(name + ": cannot read: " + std::strerror(errno));
  unsigned long lineno = 0;
  // The reader's record buffer, freed also when a record is refused.
  GrownBuffer buffer;
  bool first = true;
  int rc;
  while ((rc = ldif_read_record(fp.get(), &lineno, buffer.data(), buffer.size())) > 0) {
    // A record of comments only comes without a buffer.
    if (buffer.get() != nullptr)
      Give(name, reader, buffer.get(), StartLine(fileLines, buffer.get(), lineno), first);
    first = false;
  }
  if (rc < 0) FailAt(name, lineno, "the LDIF reader failed");
}

}  // namespace

DirectoryTree ReadLdif(const std::string& path) {
  return ReadLdifText(path, ReadLdifFile(path));
}

DirectoryTree ReadLdifText(const std::string& name, std::string text, const std::string& base) {
  // The reader's own complaints (a bad base64 character) would print beside
  // ours; the refusal names the line and says what is wrong.
  static const bool quiet = [] {
    BER_LOG_PRINT_FN silent = [](const char*) {};
    return ber_set_option(nullptr, LBER_OPT_LOG_PRINT_FN, reinterpret_cast<void*>(silent)) ==
           LBER_OPT_SUCCESS;
  }();
  (void)quiet;
  EntryReader reader(name, base);
  ReadRecords(name, text, reader);
  return reader.Finish();
}

void AddLdifRecord(EntryReader& reader, std::string text) {
  unsigned long number = reader.records() + 1;
  Give(reader.source(), reader, text.data(), number, number == 1);
}

}  // namespace zhost
