// Reading the command lines, with readline on a terminal.
#include "program/line_reader.h"

#include <readline/history.h>
#include <readline/readline.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace zhost {

// Next() serves both modes, from readline or from a borrowed stream that the reader does not own.
LineReader::LineReader(bool interactive) : interactive_(interactive), in_(&std::cin) {}

LineReader::LineReader(std::istream& in) : interactive_(false), in_(&in) {}

bool LineReader::Next(std::string& line) {
  if (!interactive_) return static_cast<bool>(std::getline(*in_, line));
  // readline returns a malloc'd buffer, hence free; null is end of input, while an empty line is a
  // non-null "".
  std::unique_ptr<char, void (*)(void*)> text(readline("zarvns> "), std::free);
  if (!text) return false;
  line = text.get();
  if (line.find_first_not_of(" \t") != std::string::npos) add_history(text.get());
  return true;
}

}  // namespace zhost
