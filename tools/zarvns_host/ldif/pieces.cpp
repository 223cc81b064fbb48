// Cutting a directory text into pieces of whole records.
#include "ldif/pieces.h"

#include <algorithm>
#include <optional>

namespace zhost {

namespace {

// Where the piece that begins at `begin` ends for a piece of about `target` bytes: just after the
// first blank line from `begin + target` on; npos when the text ends before one is found.
size_t PieceEnd(std::string_view text, size_t begin, size_t target) {
  for (size_t at = text.find('\n', std::min(text.size(), begin + target));
       at != std::string_view::npos && at + 1 < text.size(); at = text.find('\n', at + 1)) {
    size_t next = at + 1;
    if (text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n') return next + 1;
  }
  return std::string_view::npos;
}

unsigned long LinesIn(std::string_view text) {
  return static_cast<unsigned long>(std::count(text.begin(), text.end(), '\n'));
}

class InMemory : public PieceSource {
 public:
  explicit InMemory(std::string_view text) : text_(text) {}
  bool Next(size_t target, Piece* piece) override {
    if (at_ >= text_.size()) return false;
    size_t end = std::min(PieceEnd(text_, at_, target), text_.size());
    piece->held.clear();
    piece->cut = text_.substr(at_, end - at_);
    piece->firstLine = line_;
    piece->fileStart = at_ == 0;
    line_ += LinesIn(piece->cut);
    at_ = end;
    return true;
  }
  size_t bytes() const override { return text_.size(); }

 private:
  std::string_view text_;
  size_t at_ = 0;
  unsigned long line_ = 1;
};

class FromFile : public PieceSource {
 public:
  explicit FromFile(std::unique_ptr<BoundedFile> file) : file_(std::move(file)) {}
  bool Next(size_t target, Piece* piece) override {
    size_t end;
    while ((end = PieceEnd(buffer_, at_, target)) == std::string::npos) {
      // What is left moves to the front, and the next block comes after it.
      buffer_.erase(0, at_);
      at_ = 0;
      if (!file_->Read(buffer_, kBlock)) {
        end = buffer_.size();
        break;
      }
    }
    if (at_ >= end) return false;
    piece->held.assign(buffer_, at_, end - at_);
    piece->cut = {};
    piece->firstLine = line_;
    piece->fileStart = first_;
    first_ = false;
    line_ += LinesIn(piece->held);
    at_ = end;
    return true;
  }
  size_t bytes() const override { return file_->size(); }
  void ThrowBounds() override {
    if (std::optional<DirectoryError> refusal = file_->Refusal()) throw *refusal;
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;
  std::unique_ptr<BoundedFile> file_;
  std::string buffer_;  // read from the file, from at_ on not yet given out
  size_t at_ = 0;
  unsigned long line_ = 1;
  bool first_ = true;
};

}  // namespace

std::unique_ptr<PieceSource> TextPieces(std::string_view text) {
  return std::make_unique<InMemory>(text);
}

std::unique_ptr<PieceSource> FilePieces(std::unique_ptr<BoundedFile> file) {
  return std::make_unique<FromFile>(std::move(file));
}

}  // namespace zhost
