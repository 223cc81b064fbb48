// Cutting a directory text into pieces of whole records, from memory or from a file read in blocks.
#include "ldif/pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "ldif_test_files.h"

namespace zhost {
namespace {

// Records of a few lines, some folded, some ended by a line of "\r" alone.
std::string Records(int count) {
  std::string t;
  for (int k = 0; k < count; ++k) {
    t += "dn: cn=u" + std::to_string(k) + ",o=x\nobjectClass: inetOrgPerson\n";
    if (k % 5 == 0) t += "Description: folded\n  on the next line\n";
    t += k % 3 == 0 ? "\r\n" : "\n";
  }
  return t;
}

// The pieces together are the text, in order; each but the last ends just after a blank line,
// and each knows its first line and whether it opens the file.
void ExpectWholeRecords(PieceSource& source, const std::string& text, size_t target,
                        const char* what) {
  std::string joined;
  unsigned long line = 1;
  Piece piece;
  size_t count = 0;
  while (source.Next(target, &piece)) {
    std::string p(piece.text());
    EXPECT_EQ(piece.firstLine, line) << what << ", piece " << count;
    EXPECT_EQ(piece.fileStart, count == 0) << what << ", piece " << count;
    joined += p;
    line += static_cast<unsigned long>(std::count(p.begin(), p.end(), '\n'));
    if (joined.size() < text.size()) {
      bool blank = p.size() >= 2 && p.back() == '\n' &&
                   (p[p.size() - 2] == '\n' ||
                    (p.size() >= 3 && p[p.size() - 2] == '\r' && p[p.size() - 3] == '\n'));
      EXPECT_TRUE(blank) << what << ", piece " << count << " ends mid-record";
      EXPECT_GE(p.size(), target) << what << ", piece " << count;
    }
    ++count;
  }
  EXPECT_EQ(joined, text) << what;
  EXPECT_GT(count, 1u) << what;
}

TEST(Pieces, WholeRecordsFromMemoryAndFromAFileInBlocks) {
  for (size_t target : {size_t{0}, size_t{100}, size_t{4096}, size_t{65536}}) {
    // Over a megabyte: a file's pieces cross the blocks it is read in.
    std::string text = Records(40000);
    ASSERT_GT(text.size(), size_t{1} << 20);
    std::unique_ptr<PieceSource> memory = TextPieces(text);
    EXPECT_EQ(memory->bytes(), text.size());
    ExpectWholeRecords(*memory, text, target, "in memory");
    TempFile f(text);
    std::unique_ptr<PieceSource> file = FilePieces(std::make_unique<BoundedFile>(f.path()));
    EXPECT_EQ(file->bytes(), text.size());
    ExpectWholeRecords(*file, text, target, "from a file");
    EXPECT_NO_THROW(file->ThrowBounds());
  }
}

TEST(Pieces, AFileWithoutABlankLineIsOnePieceAndAFilePastItsLimitsIsRefused) {
  std::string text = "dn: cn=u,o=x\nobjectClass: inetOrgPerson";
  TempFile f(text);
  std::unique_ptr<PieceSource> file = FilePieces(std::make_unique<BoundedFile>(f.path()));
  Piece piece;
  ASSERT_TRUE(file->Next(0, &piece));
  EXPECT_EQ(piece.text(), text);
  EXPECT_FALSE(file->Next(0, &piece));
  std::unique_ptr<PieceSource> small = FilePieces(std::make_unique<BoundedFile>(f.path(), 100, 20));
  while (small->Next(0, &piece)) {
  }
  EXPECT_THROW(small->ThrowBounds(), DirectoryError);
}

}  // namespace
}  // namespace zhost
