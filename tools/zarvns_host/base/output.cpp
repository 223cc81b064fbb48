// Printing of replies: the readable transcript form and JSON lines.
#include "base/output.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace zhost {

// Turns the outcome of a command into printed text: one JSON object per line, an indented
// transcript, or that transcript as comment lines within LDIF. Commands build a tree of Values
// with the factories and Add, and Json and Readable walk it recursively, branching on the kind. A
// reply printed as JSON or transcript is assembled in a string stream first, then written to
// standard output in one piece and flushed. No state is kept from one call to the next.
Value Value::Int(int64_t v) {
  Value x;
  x.kind = Kind::kInt;
  x.number = v;
  return x;
}
Value Value::Text(std::string v) {
  Value x;
  x.kind = Kind::kText;
  x.text = std::move(v);
  return x;
}
Value Value::Bool(bool v) {
  Value x;
  x.kind = Kind::kBool;
  x.flag = v;
  return x;
}
Value Value::List(std::vector<Value> v) {
  Value x;
  x.kind = Kind::kList;
  x.items = std::move(v);
  return x;
}
Value Value::Record() {
  Value x;
  x.kind = Kind::kRecord;
  return x;
}
// Appends without looking for the key, so a key added twice is held and printed twice. Returning
// the same object lets calls be chained. The kind is not checked, and the printers look at fields
// only when it is kRecord.
Value& Value::Add(std::string key, Value v) {
  fields.emplace_back(std::move(key), std::move(v));
  return *this;
}

std::string JsonQuote(const std::string& s) {
  std::string out = "\"";
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, pass
  // the test below 0x20 and be escaped. As it is, they go through unchanged and UTF-8 text stays
  // UTF-8.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

namespace {

// Writes no spaces or line breaks of its own, and JsonQuote escapes those inside strings, so a
// reply stays on one line however deep it nests.
void Json(std::ostream& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::kInt:
      out << v.number;
      break;
    case Value::Kind::kText:
      out << JsonQuote(v.text);
      break;
    case Value::Kind::kBool:
      out << (v.flag ? "true" : "false");
      break;
    case Value::Kind::kList: {
      out << '[';
      for (size_t i = 0; i < v.items.size(); ++i) {
        // The comma goes before each item but the first, so an empty list comes out as [] with no
        // special case.
        if (i) out << ',';
        Json(out, v.items[i]);
      }
      out << ']';
      break;
    }
    case Value::Kind::kRecord: {
      out << '{';
      for (size_t i = 0; i < v.fields.size(); ++i) {
        if (i) out << ',';
        out << JsonQuote(v.fields[i].first) << ':';
        Json(out, v.fields[i].second);
      }
      out << '}';
      break;
    }
  }
}

bool IsScalar(const Value& v) {
  return v.kind != Value::Kind::kList && v.kind != Value::Kind::kRecord;
}

// Declared ahead because RecordLines and Readable call each other.
void Readable(std::ostream& out, const std::string& indent, const std::string& key, const Value& v);

// The fields of a record, the first one after `lead` and the others under `indent`.
void RecordLines(std::ostream& out, const std::string& lead, const std::string& indent,
                 const Value& rec) {
  // Without this an empty record in a list would print nothing, and its item would vanish from the
  // transcript.
  if (rec.fields.empty()) {
    out << lead << "{}\n";
    return;
  }
  bool first = true;
  for (const auto& [k, v] : rec.fields) {
    if (first) {
      if (IsScalar(v)) {
        out << lead << k << ": " << Scalar(v) << '\n';
      } else {
        out << lead << k << ":\n";
        // The key is already printed after the lead, so an empty one is passed. With lead "- " and
        // indent of two spaces, a record whose field a is the list [1] prints "- a:" and then "-
        // 1" indented by four.
        Readable(out, indent + "  ", "", v);
      }
      first = false;
    } else {
      Readable(out, indent, k, v);
    }
  }
}

// One field: "key: value", or "key:" and its items or fields indented below.
// An empty key prints only the items (the caller printed the key).
void Readable(std::ostream& out, const std::string& indent, const std::string& key,
              const Value& v) {
  if (IsScalar(v)) {
    out << indent << key << ": " << Scalar(v) << '\n';
    return;
  }
  if (v.kind == Value::Kind::kList) {
    if (!key.empty()) {
      if (v.items.empty()) {
        out << indent << key << ": (none)\n";
        return;
      }
      out << indent << key << ":\n";
    }
    // Items move in by two spaces only under a key printed here; with an empty key the caller has
    // already chosen the indent.
    const std::string inner = key.empty() ? indent : indent + "  ";
    for (const Value& item : v.items) {
      if (IsScalar(item))
        out << inner << "- " << Scalar(item) << '\n';
      else if (item.kind == Value::Kind::kRecord)
        RecordLines(out, inner + "- ", inner + "  ", item);
      else
        Readable(out, inner + "  ", "-", item);
    }
    return;
  }
  if (!key.empty()) out << indent << key << ":\n";
  const std::string inner = key.empty() ? indent : indent + "  ";
  for (const auto& [k, f] : v.fields) Readable(out, inner, k, f);
}

// The readable form of a reply, its command line first when `echo`.
void ReadableReply(std::ostream& out, const std::string& commandLine, const Reply& reply,
                   bool echo) {
  if (echo) out << "> " << commandLine << '\n';
  if (reply.status) {
    out << "status: " << *reply.status;
    // A status without a name in the catalogue prints as its number alone.
    if (const char* name = StatusName(*reply.status)) out << ' ' << name;
    out << '\n';
  }
  for (const auto& [k, v] : reply.fields.fields) Readable(out, "", k, v);
  for (const std::string& call : reply.hostCalls) out << "host call: " << call << '\n';
  for (const auto& [level, text] : reply.log) out << "log " << level << ": " << text << '\n';
}

}  // namespace

// Flags read yes or no here, while Json writes true or false. An empty text becomes a visible pair
// of quotes, so that a line does not seem to lack its value.
std::string Scalar(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kInt:
      return std::to_string(v.number);
    case Value::Kind::kBool:
      return v.flag ? "yes" : "no";
    case Value::Kind::kText:
      return v.text.empty() ? "\"\"" : v.text;
    default:
      return "";
  }
}

void Print(const std::string& commandLine, const std::vector<std::string>& words,
           const Reply& reply, bool json, bool echo) {
  std::ostringstream out;
  if (json) {
    // The first word is the command and the rest are its arguments: the words show and 5 give
    // "command":"show","args":["5"]. With no words the command is an empty string and args an
    // empty array.
    out << "{\"command\":" << JsonQuote(words.empty() ? "" : words[0]) << ",\"args\":[";
    for (size_t i = 1; i < words.size(); ++i) out << (i > 1 ? "," : "") << JsonQuote(words[i]);
    out << ']';
    if (reply.status) {
      out << ",\"status\":" << *reply.status;
      if (const char* name = StatusName(*reply.status))
        out << ",\"status_name\":" << JsonQuote(name);
    }
    // The reply key is present even when the record is empty, whereas status, log and host_calls
    // appear only when there is something to put in them. A reader of the stream must treat those
    // as optional.
    out << ",\"reply\":";
    Json(out, reply.fields);
    if (!reply.log.empty()) {
      out << ",\"log\":[";
      for (size_t i = 0; i < reply.log.size(); ++i)
        out << (i ? "," : "") << "{\"level\":" << JsonQuote(reply.log[i].first)
            << ",\"text\":" << JsonQuote(reply.log[i].second) << '}';
      out << ']';
    }
    if (!reply.hostCalls.empty()) {
      out << ",\"host_calls\":[";
      for (size_t i = 0; i < reply.hostCalls.size(); ++i)
        out << (i ? "," : "") << JsonQuote(reply.hostCalls[i]);
      out << ']';
    }
    out << "}\n";
  } else {
    ReadableReply(out, commandLine, reply, echo);
  }
  std::cout << out.str() << std::flush;
}

void Print(const std::string& commandLine, const std::vector<std::string>& words,
           const Reply& reply, Form form, bool echo) {
  if (form != Form::kLdif) {
    // The comparison yields a bool, which selects the other overload; passing the Form itself
    // would call this function again.
    Print(commandLine, words, reply, form == Form::kJson, echo);
    return;
  }
  // Ready LDIF is written as it stands, without the echoed command line, status or log.
  if (reply.ldif) {
    std::cout << *reply.ldif << std::flush;
    return;
  }
  // Anything else stays in the stream as comments, so that it still reads as LDIF.
  std::ostringstream text, out;
  ReadableReply(text, commandLine, reply, echo);
  std::istringstream lines(text.str());
  // The prefix is added after the transcript is split into lines, so a text value with line breaks
  // in it has every one of its lines commented: "status: 0" becomes "# status: 0".
  for (std::string line; std::getline(lines, line);) out << "# " << line << '\n';
  std::cout << out.str() << std::flush;
}

void PrintRefusal(const std::string& where, const std::vector<std::string>& words,
                  const std::string& message, bool json) {
  // Replies go to standard output and the refusal to standard error, so flushing first keeps them
  // in order when both reach the same terminal.
  std::cout << std::flush;
  // Nothing is put between the place and the message, so `where` has to bring its own separator.
  // The JSON object below leaves the place out.
  std::cerr << "zarvns-host: " << where << message << std::endl;
  if (json) {
    std::ostringstream out;
    out << "{\"command\":" << JsonQuote(words.empty() ? "" : words[0]) << ",\"args\":[";
    for (size_t i = 1; i < words.size(); ++i) out << (i > 1 ? "," : "") << JsonQuote(words[i]);
    out << "],\"error\":" << JsonQuote(message) << "}\n";
    std::cout << out.str() << std::flush;
  }
}

}  // namespace zhost
