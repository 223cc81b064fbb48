// The lines of a script or an interactive session: GNU readline's line
// editing and history on a terminal, plain lines otherwise.
#pragma once

#include <iosfwd>
#include <string>

namespace zhost {

class LineReader {
 public:
  // `interactive`: standard input is a terminal; lines are read with readline
  // and a prompt, and every line that is not blank goes into the history.
  // Otherwise plain lines of standard input.
  explicit LineReader(bool interactive);
  // Plain lines of `in`, which outlives the reader.
  explicit LineReader(std::istream& in);
  // The next line, without its end; false at the end of the input.
  bool Next(std::string& line);
  bool interactive() const { return interactive_; }

 private:
  bool interactive_;
  std::istream* in_;
};

}  // namespace zhost
