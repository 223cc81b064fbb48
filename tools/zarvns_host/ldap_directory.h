// The host's directory on an LDAP server: the connection, the paged read of
// the tree, and the write-through of the host's changes (ldap_writes.cpp).
#pragma once

#include <ldap.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ldif_loader.h"
#include "simhost/control_writes.h"

namespace zhost {

// What --ldap and its companions give.
struct LdapOptions {
  std::string uri, base;
  std::string bindDn, passwordFile;  // a simple bind; the password is read from the file
  std::string caFile;                // the certificates trusted for TLS (default: the system's)
  bool startTls = false;
  bool strict = false;  // while the server is away, commands fail instead of reading the model
};

// When `arg` is one of the LDAP options, takes it (and its value through
// `value`) and returns true. Throws UsageError for a malformed one.
bool TakeLdapOption(const std::string& arg, const std::function<std::string()>& value,
                    LdapOptions& options);
// The options' consistency: --base with --ldap, --password-file with --bind-dn, ...
void CheckLdapOptions(const LdapOptions& options);

// A refusal by the server or the network; the message names the URI and the cause.
struct LdapError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Host statuses for what the server answers.
constexpr int kStatusNoAccess = -672;
constexpr int kStatusServerGone = -625;
int HostStatusOf(int ldapResult);

// One server, one connection. Every call is made from the command thread,
// or with the simulated host's model lock held (the write-through hook);
// the connection's state is guarded by that order, `gone_` is atomic.
class LdapDirectory {
 public:
  explicit LdapDirectory(LdapOptions options);
  ~LdapDirectory();
  LdapDirectory(const LdapDirectory&) = delete;
  LdapDirectory& operator=(const LdapDirectory&) = delete;

  // Connects and binds (StartTLS first when asked); throws LdapError.
  void Connect();
  // Reads the whole subtree of the base with paged searches into a tree
  // (entry_form.h), a progress line on standard error when `progress`.
  // Throws LdapError, or LdifError for an entry the host cannot read.
  LdifTree ReadTree(bool progress);

  // The write-through hook (simhost::SetWriteThrough): sends the changes in
  // order; on a refusal undoes those already sent, in reverse, and returns
  // the refusal's host status. The server's message goes to the host's log.
  int Send(const std::vector<simhost::DirectoryChange>& changes);

  // Whether the connection still stands: a closed socket marks it gone.
  bool Alive();
  // Reconnects with bounded backoff (logged on standard error); true when it
  // is back, and the tree must then be read again.
  bool Reconnect();
  bool gone() const { return gone_.load(); }
  const LdapOptions& options() const { return options_; }

 private:
  [[noreturn]] void Fail(const std::string& what, int rc);
  void Close();
  int SendOne(const simhost::DirectoryChange& change, std::string* message);
  std::string DnOf(const simhost::EntryImage& image) const;
  void Log(const std::string& text);

  LdapOptions options_;
  std::string password_;
  LDAP* ld_ = nullptr;
  std::atomic<bool> gone_{false};
};

}  // namespace zhost
