// The password files both the server connection and the followed directories read, and the way
// each binds.
#include "ldap/connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "base/args.h"

namespace zhost {
namespace {

// A file of the given bytes, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/zarv-password-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(PasswordFile, IsTheWholeFileLessItsTrailingLineEnds) {
  struct Case {
    std::string bytes, password;
  } cases[] = {
      {"secret", "secret"},
      {"secret\n", "secret"},
      {"secret\r\n", "secret"},
      {"secret\n\n", "secret"},
      {" two words \n", " two words "},
      {"line1\nline2\n", "line1\nline2"},
  };
  for (const Case& c : cases) {
    TempFile file(c.bytes);
    EXPECT_EQ(ReadPasswordFile(file.path()), c.password) << c.bytes;
  }
}

TEST(PasswordFile, AnEmptyOrMissingFileIsRefused) {
  // An empty password would make the simple bind an anonymous one.
  for (const std::string bytes : {"", "\n", "\r\n"}) {
    TempFile file(bytes);
    EXPECT_THROW(ReadPasswordFile(file.path()), UsageError);
  }
  EXPECT_THROW(ReadPasswordFile("/nonexistent/zarv-password"), UsageError);
}

TEST(BindWay, ABindDnWinsThenTheSocketThenNobody) {
  EXPECT_EQ(BindWayFor("ldapi://%2Ftmp%2Fs", "cn=admin,dc=x"), BindWay::kPassword);
  EXPECT_EQ(BindWayFor("ldap://127.0.0.1:389/", "cn=admin,dc=x"), BindWay::kPassword);
  EXPECT_EQ(BindWayFor("ldapi://%2Ftmp%2Fs", ""), BindWay::kExternal);
  EXPECT_EQ(BindWayFor("ldap://127.0.0.1:389/", ""), BindWay::kAnonymous);
  EXPECT_EQ(BindWayFor("ldaps://127.0.0.1:636/", ""), BindWay::kAnonymous);
}

}  // namespace
}  // namespace zhost
