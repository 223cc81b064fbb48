// The LDIF reader's limits and the text a value may hold.
#include "ldif/bounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "directory/ldif_loader.h"

namespace {

using zhost::LdifError;
using zhost::ReadLdifFile;
using zhost::TextProblem;

TEST(TextProblem, RefusesWhatIsNotUtf8AndNulBytes) {
  struct Case {
    std::string value;
    const char* problem;  // null: accepted
  } cases[] = {
      {"", nullptr},
      {"plain", nullptr},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", nullptr},  // 2, 3 and 4 bytes
      {"\xff\xfe", "is not valid UTF-8"},
      {"\xc3", "is not valid UTF-8"},              // cut
      {"\xc0\xaf", "is not valid UTF-8"},          // overlong
      {"\xe0\x80\xaf", "is not valid UTF-8"},      // overlong
      {"\xed\xa0\x80", "is not valid UTF-8"},      // a surrogate
      {"\xf4\x90\x80\x80", "is not valid UTF-8"},  // past U+10FFFF
      {"\xe2\x82", "is not valid UTF-8"},
      {std::string("a\0b", 3), "holds a NUL byte"},
  };
  for (const Case& c : cases) {
    auto problem = TextProblem(c.value);
    if (c.problem == nullptr)
      EXPECT_FALSE(problem) << c.value;
    else
      EXPECT_EQ(problem.value_or("accepted"), c.problem) << c.value;
  }
}

class BoundedRead : public ::testing::Test {
 protected:
  std::string Write(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
    return path_;
  }
  std::string Refusal(size_t maxFile, size_t maxLine) {
    try {
      ReadLdifFile(path_, maxFile, maxLine);
    } catch (const LdifError& e) {
      return e.what();
    }
    return "read";
  }
  void TearDown() override { unlink(path_.c_str()); }
  std::string path_ = ::testing::TempDir() + "bounded_read_" + std::to_string(getpid()) + ".ldif";
};

TEST_F(BoundedRead, AFileWithinTheLimitsReadsWhole) {
  std::string text = "dn:\ntreeName: T\n";
  Write(text);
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
  EXPECT_EQ(Refusal(100, 100),
            path_ + ":1: the file begins with a UTF-8 byte-order mark; LDIF has none");
  std::string folder = ::testing::TempDir();
  try {
    ReadLdifFile(folder);
    ADD_FAILURE() << "a folder was read";
  } catch (const LdifError& e) {
    EXPECT_EQ(std::string(e.what()), folder + ": is a folder, not an LDIF file");
  }
}

TEST(BoundedReadOfADevice, AnEndlessFileStopsAtTheLineLimit) {
  try {
    ReadLdifFile("/dev/zero");
    ADD_FAILURE() << "/dev/zero was read";
  } catch (const LdifError& e) {
    EXPECT_EQ(std::string(e.what()), "/dev/zero:1: a line longer than 1 MiB, the limit on a line");
  }
}

}  // namespace
