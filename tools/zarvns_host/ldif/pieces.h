// A directory text cut into pieces of whole records, from a text in memory or from a file read a
// block at a time, for the pieces to be parsed on several threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ldif/bounds.h"

namespace zhost {

// A piece: its bytes (held, or in the text it was cut from) and where it stands in the file.
struct Piece {
  std::string held;      // a file's piece's bytes; empty for a text's, which `cut` views
  std::string_view cut;  // a text's piece
  unsigned long firstLine = 1;
  bool fileStart = false;  // the file's first piece, which may begin with its version line
  std::string_view text() const { return held.empty() ? cut : std::string_view(held); }
};

// The pieces of one text, in its order, each cut just after a blank line (an empty one, or one
// of "\r" alone): no folded line goes on past one, so each piece holds whole records. Used from
// one thread at a time.
class PieceSource {
 public:
  virtual ~PieceSource() = default;
  // The next piece, of about `target` bytes (0: up to the first blank line), or false at the end.
  virtual bool Next(size_t target, Piece* piece) = 0;
  // About how many bytes the whole text holds (0: not known), for sizing what is made of it.
  virtual size_t bytes() const = 0;
  // Once the pieces are read, or their reading stopped at a refusal: throws the refusal of the
  // whole text that stands before any of its records' (a file past a limit: BoundedFile).
  virtual void ThrowBounds() {}
};

// The pieces of a text in memory, which must stay for as long as they are read.
std::unique_ptr<PieceSource> TextPieces(std::string_view text);
// The pieces of a file read a block at a time within its limits: the whole file is never held.
std::unique_ptr<PieceSource> FilePieces(std::unique_ptr<BoundedFile> file);

}  // namespace zhost
