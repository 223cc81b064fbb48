// Test support of the command-line host: LDIF texts written to temporary files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace zhost {

// A file holding the text, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/zarvns-ldif-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    ssize_t written = write(fd, text.data(), text.size());
    close(fd);
    EXPECT_EQ(written, static_cast<ssize_t>(text.size()));
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The head of a small directory: version line, tree record, organisation, server.
inline constexpr char kBase[] =
    "version: 1\n"
    "\n"
    "dn:\n"
    "treeName: T9\n"
    "\n"
    "dn: o=x\n"
    "objectClass: organization\n"
    "\n"
    "dn: cn=S,o=x\n"
    "objectClass: Server\n"
    "GUID: 00000000-0000-0000-0000-0000000000aa\n"
    "hostServer: TRUE\n";

}  // namespace zhost
