// The password files both the server connection and the followed directories read, and the way
// each binds.
#include "ldap/connection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "base/args.h"

namespace zhost {
namespace {

// A file of the given bytes, removed with the object.
class TempFile {
 public:
  // mkstemp creates the file with mode 0600, and reopening it by name truncates it without
  // changing that mode, so the permission check passes unless a test calls chmod. The stream is a
  // temporary: it is flushed and closed at the end of its statement, before a test reads the file.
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
    // Only carriage returns and newlines at the very end are dropped. Spaces at either end belong
    // to the password, and so does a newline between two lines.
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

TEST(PasswordFile, OneOpenToOthersIsRefusedAsSshRefusesSuchAKey) {
  struct Case {
    mode_t mode;
    // Any permission bit for group or others refuses the file, even the lone execute bit of 0610.
    // The owner's write bit makes no difference: 0600 and 0400 are both taken.
    bool taken;
  } cases[] = {{0600, true},  {0400, true},  {0640, false}, {0604, false},
               {0660, false}, {0644, false}, {0610, false}};
  for (const Case& c : cases) {
    TempFile file("secret\n");
    // Asserted because a failed chmod would leave the file at 0600 and the case would then test
    // the wrong mode. Unlike a mode given at creation, this one is not reduced by the umask.
    ASSERT_EQ(chmod(file.path().c_str(), c.mode), 0);
    if (c.taken)
      EXPECT_EQ(ReadPasswordFile(file.path()), "secret") << std::oct << c.mode;
    else
      EXPECT_THROW(ReadPasswordFile(file.path()), UsageError) << std::oct << c.mode;
  }
}

TEST(PasswordFile, IsBoundedInSize) {
  // The limit is inclusive. Neither file ends in a line end, so the password is as long as its
  // file and one extra byte decides.
  TempFile most(std::string(kMaxPasswordFileBytes, 'p'));
  EXPECT_EQ(ReadPasswordFile(most.path()).size(), kMaxPasswordFileBytes);
  TempFile longer(std::string(kMaxPasswordFileBytes + 1, 'p'));
  EXPECT_THROW(ReadPasswordFile(longer.path()), UsageError);
  // Not a file: an endless device is never read.
  EXPECT_THROW(ReadPasswordFile("/dev/zero"), UsageError);
}

TEST(PasswordFile, WipedTextIsEmptyAndItsBytesZero) {
  std::string text = "secret";
  // Taken before the wipe. Six characters fit in the string object itself, so the pointer stays
  // valid once the text is empty; a longer text would live on the heap, where the buffer might be
  // freed.
  const char* bytes = text.data();
  WipeText(text);
  EXPECT_TRUE(text.empty());
  // The small string's own buffer: its bytes are overwritten, not only its length.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(bytes[i], '\0');
}

TEST(ClearBind, OnlyASimpleBindOverPlainLdapWithoutStartTls) {
  struct Case {
    // Three things must hold together for a bind in clear: the scheme is ldap in any case, the
    // bind DN is not empty, and StartTLS is off. Each false row breaks one of them.
    const char *uri, *bindDn;
    bool startTls, inClear;
  } cases[] = {
      {"ldap://127.0.0.1:389/", "cn=admin,dc=x", false, true},
      {"LDAP://127.0.0.1:389/", "cn=admin,dc=x", false, true},
      {"ldap://127.0.0.1:389/", "cn=admin,dc=x", true, false},
      {"ldaps://127.0.0.1:636/", "cn=admin,dc=x", false, false},
      {"ldapi://%2Ftmp%2Fs", "cn=admin,dc=x", false, false},
      {"ldap://127.0.0.1:389/", "", false, false},  // anonymous: nothing to hide
  };
  for (const Case& c : cases)
    EXPECT_EQ(BindsInClear(c.uri, c.bindDn, c.startTls), c.inClear) << c.uri << " " << c.startTls;
}

TEST(ClearBind, IsRefusedBeforeAnyConnection) {
  ConnectionSettings s;
  s.uri = "ldap://127.0.0.1:9/";  // nothing listens: the refusal must come first
  s.bindDn = "cn=admin,dc=x";
  // This file is missing too, so the refusal must also come before the password is read: the
  // message has to say "in clear", not complain of a file or a connection.
  s.passwordFile = "/nonexistent";
  try {
    Connect(s);
    // Without this, a Connect that returned normally would let the test pass with nothing checked.
    ADD_FAILURE() << "connected";
  } catch (const LdapError& e) {
    EXPECT_NE(std::string(e.what()).find("in clear"), std::string::npos) << e.what();
  }
}

TEST(ServerText, ControlCharactersAreEscaped) {
  // A backslash is left as it is, so an escaped DN stays readable.
  EXPECT_EQ(ServerText("plain text, cn=a\\2Cb"), "plain text, cn=a\\2Cb");
  EXPECT_EQ(ServerText("a\x1b[2Jb\r\nc"), "a\\x1b[2Jb\\x0d\\x0ac");
  // The length is given because a string built from the bare literal would end at the NUL and
  // never hold the byte under test.
  EXPECT_EQ(ServerText(std::string("nul\0byte", 8)), "nul\\x00byte");
  // DEL and bytes above ASCII are escaped one by one, so a two-byte UTF-8 letter becomes two
  // escapes.
  EXPECT_EQ(ServerText("\x7f\xc3\xa9"), "\\x7f\\xc3\\xa9");
}

TEST(BindWay, ABindDnWinsThenTheSocketThenNobody) {
  // The bind DN is looked at first, so a password bind is chosen even over a local socket. Only
  // with an empty DN does the scheme count, and ldaps without a DN is still anonymous.
  EXPECT_EQ(BindWayFor("ldapi://%2Ftmp%2Fs", "cn=admin,dc=x"), BindWay::kPassword);
  EXPECT_EQ(BindWayFor("ldap://127.0.0.1:389/", "cn=admin,dc=x"), BindWay::kPassword);
  EXPECT_EQ(BindWayFor("ldapi://%2Ftmp%2Fs", ""), BindWay::kExternal);
  EXPECT_EQ(BindWayFor("ldap://127.0.0.1:389/", ""), BindWay::kAnonymous);
  EXPECT_EQ(BindWayFor("ldaps://127.0.0.1:636/", ""), BindWay::kAnonymous);
}

// What libldap logs of a failed handshake names the trouble: GnuTLS's verification status bits
// and its name check, or OpenSSL's words; a log that says none of them names nothing.
TEST(TlsTrouble, IsNamedFromTheLog) {
  // The first five logs share the same words, so only the hexadecimal status tells them apart. Bit
  // 0x2 (invalid) is set in all five: 0x42 is 0x2 plus 0x40, signer not found, and 0x402 is 0x2
  // plus 0x400, expired. The specific bits must therefore win, and 0x2 alone gives the general
  // answer.
  const std::pair<const char*, const char*> cases[] = {
      {"TLS: peer cert untrusted or revoked (0x42)\n", "signed by a CA not trusted"},
      {"TLS: peer cert untrusted or revoked (0x402)\n", "has expired"},
      {"TLS: peer cert untrusted or revoked (0x202)\n", "is not valid yet"},
      {"TLS: peer cert untrusted or revoked (0x22)\n", "has been revoked"},
      {"TLS: peer cert untrusted or revoked (0x2)\n", "is not trusted"},
      {"TLS: hostname (127.0.0.1) does not match common name in certificate (x).\n",
       "not for this host name"},
      {"TLS: can't connect: error:0A000086:SSL routines::certificate verify failed "
       "(certificate has expired).\n",
       "has expired"},
      {"TLS: can't connect: ... (self-signed certificate in certificate chain).\n",
       "signed by a CA not trusted"},
      {"TLS: can't connect: (unknown error code).\n", ""},
      {"", ""},
  };
  for (const auto& [log, said] : cases) {
    std::string trouble = TlsTrouble(log);
    // Searching for an empty text succeeds in any string, so a log that names nothing needs an
    // exact comparison.
    if (*said == '\0')
      EXPECT_EQ(trouble, "") << log;
    else
      EXPECT_NE(trouble.find(said), std::string::npos) << log << " gave: " << trouble;
  }
}

}  // namespace
}  // namespace zhost
