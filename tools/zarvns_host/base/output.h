// Replies of the command-line host and their two printed forms: readable text and JSON lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/statuses.h"

namespace zhost {

// A reply value: a number, a text, a flag, a list or an ordered record.
struct Value {
  enum class Kind { kInt, kText, kBool, kList, kRecord };
  Kind kind = Kind::kText;
  int64_t number = 0;
  std::string text;
  bool flag = false;
  std::vector<Value> items;                           // kList
  std::vector<std::pair<std::string, Value>> fields;  // kRecord, in insertion order

  static Value Int(int64_t v);
  static Value Text(std::string v);
  static Value Bool(bool v);
  static Value List(std::vector<Value> v = {});
  static Value Record();
  // Appends a field to a record and returns the record.
  Value& Add(std::string key, Value v);
};

// The outcome of one command: the status the library gave (when the command
// made a call that has one), the decoded reply, and the host's log lines.
struct Reply {
  std::optional<int> status;
  Value fields = Value::Record();
  std::vector<std::pair<std::string, std::string>> log;  // (level, text)
  std::vector<std::string> hostCalls;                    // when tracing
  bool disagreement = false;                             // set by check: exit with 1
  bool partial = false;             // a partial answer (a size limit reached): exit with 1
  std::optional<std::string> ldif;  // the reply as LDIF records, for the --ldif form
};

// How replies print: readable text, JSON lines, or LDIF (the records of
// entries and show; every other reply as comment lines).
enum class Form { kText, kJson, kLdif };

// The readable name of a status the library or the host gives, or null: the catalogue's.
using zarv::StatusName;

// Writes one command's reply. Readable form: the command line echoed when
// `echo`, then "status: N NAME", then one "key: value" line per field, and
// the log lines when given. JSON form: one object per line.
void Print(const std::string& commandLine, const std::vector<std::string>& words,
           const Reply& reply, bool json, bool echo);
void Print(const std::string& commandLine, const std::vector<std::string>& words,
           const Reply& reply, Form form, bool echo);

// Writes a refused command (bad input) to stderr, and in JSON form also as an
// object on stdout so that a reader of the stream sees it in place.
void PrintRefusal(const std::string& where, const std::vector<std::string>& words,
                  const std::string& message, bool json);

// A number, flag or text as the readable form shows it ("" quoted for an empty
// text); "" for a list or record.
std::string Scalar(const Value& v);

// JSON text of a string, quotes included.
std::string JsonQuote(const std::string& s);

}  // namespace zhost
