// The LDIF reader's limits.
#include "ldif/bounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "directory/error.h"

namespace {

using zhost::DirectoryError;
using zhost::ReadLdifFile;

class BoundedRead : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) {
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // test reads it. Binary mode keeps the byte counts exact.
    std::ofstream(path_, std::ios::binary) << text;
    return path_;
  }
  // Gives the refusal's message, or "read" when the file is accepted. An exception of another type
  // passes through and fails the test.
  std::string Refusal(size_t maxFile, size_t maxLine) {
    try {
      ReadLdifFile(path_, maxFile, maxLine);
    } catch (const DirectoryError& e) {
      return e.what();
    }
    return "read";
  }
  void TearDown() override { unlink(path_.c_str()); }
  // The process id keeps tests running side by side in separate processes off each other's file.
  std::string path_ = ::testing::TempDir() + "bounded_read_" + std::to_string(getpid()) + ".ldif";
};

TEST_F(BoundedRead, AFileWithinTheLimitsReadsWhole) {
  std::string text = "dn:\ntreeName: T\n";
  Write(text);
  // The file limit is inclusive: the text is 4 + 12 = 16 bytes and the limit is 16.
  EXPECT_EQ(ReadLdifFile(path_, text.size(), 15), text);
}

TEST_F(BoundedRead, TheLimitsAreStatedWithTheLine) {
  Write("dn:\ntreeName: T\n");
  EXPECT_EQ(Refusal(15, 100), path_ + ": larger than 15 bytes, the limit on a directory file");
  EXPECT_EQ(Refusal(100, 10), path_ + ":2: a line longer than 10 bytes, the limit on a line");
  EXPECT_EQ(Refusal(size_t{2} << 30, size_t{1} << 20), "read");
}

TEST_F(BoundedRead, AByteOrderMarkAndAFolderAreRefused) {
  Write(
      "\xEF\xBB\xBF"
      "dn:\ntreeName: T\n");
  // The text is well within both limits, so only the mark can cause this refusal.
  EXPECT_EQ(Refusal(100, 100),
            path_ + ":1: the file begins with a UTF-8 byte-order mark; LDIF has none");
  std::string folder = ::testing::TempDir();
  try {
    ReadLdifFile(folder);
    ADD_FAILURE() << "a folder was read";
  } catch (const DirectoryError& e) {
    EXPECT_EQ(std::string(e.what()), folder + ": is a folder, not an LDIF file");
  }
}

TEST(BoundedReadOfADevice, AnEndlessFileStopsAtTheLineLimit) {
  try {
    ReadLdifFile("/dev/zero");
    ADD_FAILURE() << "/dev/zero was read";
  } catch (const DirectoryError& e) {
    EXPECT_EQ(std::string(e.what()), "/dev/zero:1: a line longer than 1 MiB, the limit on a line");
  }
}

}  // namespace
