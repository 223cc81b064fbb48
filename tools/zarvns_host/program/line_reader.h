// The lines of a script or an interactive session: GNU readline's line
// editing and history on a terminal, plain lines otherwise.
#pragma once

#include <string>

namespace zhost {

class LineReader {
 public:
  // `interactive`: standard input is a terminal; lines are read with readline
  // and a prompt, and every line that is not blank goes into the history.
  explicit LineReader(bool interactive);
  // The next line, without its end; false at the end of the input.
  bool Next(std::string& line);

 private:
  bool interactive_;
};

}  // namespace zhost
