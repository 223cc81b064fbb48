// The host's directory on an LDAP server: the connection (ldap/server.cpp), the paged read of
// the tree (ldap/tree_read.cpp), and the write-through of the host's changes (ldap/writes.cpp).
#pragma once

#include <ldap.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/ldap_owners.h"
#include "base/mutex.h"
#include "directory/seed.h"
#include "directory/tree.h"
#include "host/thread_annotations.h"
#include "ldap/connection.h"
#include "simhost/control_writes.h"

namespace zhost {

// What --ldap and its companions give.
struct LdapOptions {
  std::string uri, base;
  std::string serverEntry;  // the entry that stands for the server's own, or "" (hostServer)
  std::string bindDn, passwordFile;  // a simple bind; the password is read from the file
  std::string caFile;                // the certificates trusted for TLS (default: the system's)
  bool startTls = false;
  bool allowCleartextBind = false;  // --allow-cleartext-bind: a simple bind over plain ldap://
  int readDeadlineSeconds = 600;    // --tree-deadline: reading the whole tree
  size_t maxMessageBytes = kDefaultMaxMessageBytes;  // --max-message-size
  bool strict = false;  // while the server is away, commands fail instead of reading the model
};

// When `arg` is one of the LDAP options, takes it (and its value through
// `value`) and returns true. Throws UsageError for a malformed one.
bool TakeLdapOption(const std::string& arg, const std::function<std::string()>& value,
                    LdapOptions& options);
// The options' consistency: --base with --ldap, --password-file with --bind-dn, ...
void CheckLdapOptions(const LdapOptions& options);

// Host statuses for what the server answers.
constexpr int kStatusNoAccess = ERR_NOT_AUTHENTICATED;
constexpr int kStatusServerGone = ERR_TRANSPORT_FAILURE;
int HostStatusOf(int ldapResult);
// What a refusal of the server means, named by its result and the server's own text
// (`diagnostic`, which may be empty): insufficient access, a read-only database, ...
std::string RefusalText(int ldapResult, const std::string& diagnostic);

// One server, one connection. The command thread reads and reconnects; the
// write-through hook runs on whichever thread changes the model (a scheduled
// volume check has its own), with the model's lock held. Each public call
// takes the connection's lock, always after the model's lock, never before:
// nothing here calls into the model while holding it.
class LdapDirectory {
 public:
  explicit LdapDirectory(LdapOptions options);
  ~LdapDirectory();
  LdapDirectory(const LdapDirectory&) = delete;
  LdapDirectory& operator=(const LdapDirectory&) = delete;

  // Connects and binds (StartTLS first when asked); throws LdapError.
  void Connect() ZARV_EXCLUDES(lock_);
  // Unbinds; the object may then only be destroyed, or the program end.
  void Disconnect() ZARV_EXCLUDES(lock_);
  // Reads the whole subtree of the base with paged searches into a tree
  // (directory/schema_map.h), a progress line on standard error when `progress`.
  // With `seed`, each entry is given to it (on a thread of its own) as it is
  // read; the seed is then to be finished with the tree. Throws LdapError, or
  // DirectoryError for an entry the host cannot read: then the seed has had part
  // of the tree.
  DirectoryTree ReadTree(bool progress, TreeSeed* seed = nullptr) ZARV_EXCLUDES(lock_);

  // The write-through hook (simhost::SetWriteThrough): sends the changes in
  // order; on a refusal undoes those already sent, in reverse, and returns
  // the refusal's host status. The server's message goes to the host's log.
  int Send(const std::vector<simhost::DirectoryChange>& changes) ZARV_EXCLUDES(lock_);
  // The entries the host created on the server (Send) since the last call, each without a GUID
  // of its own, take the UUID the server gave them (entryUUID) as their GUID in the model, as
  // a loaded entry does. Called where the calling thread holds neither the model's lock nor the
  // name-base lock (the command thread, between commands); an entry the server no longer shows
  // is left as it is.
  void TakeServerUuids() ZARV_EXCLUDES(lock_);

  // The storage service's volume table, as the server holds it: each row on
  // the volume's object (hostVolume, hostMountPath). An object written anew
  // (a volume object created again) is written with its row.
  struct VolumeRow {
    std::string name, mountPath, dn;  // dn: the object's on the server
  };
  void SetVolumeTable(std::vector<VolumeRow> rows) ZARV_EXCLUDES(lock_);

  // Whether the connection still stands: a closed socket marks it gone.
  bool Alive() ZARV_EXCLUDES(lock_);
  // Reconnects with bounded backoff (logged on standard error), each attempt bounded by a short
  // timeout; true when it is back, and the tree must then be read again (or followed). A server
  // that did not answer an attempt in that time (hung, not refusing) ends the attempts, and is
  // then checked again at most once per kRecheckSeconds, by one attempt: until then Reconnect
  // returns false at once.
  bool Reconnect() ZARV_EXCLUDES(lock_);
  bool gone() const { return gone_.load(); }
  const LdapOptions& options() const { return options_; }

 private:
  // The longest wait for connecting, for each operation and for each message of a search.
  static constexpr int kTimeoutSeconds = 10;
  // The longest wait for one reconnection attempt, and how often a server that did not answer
  // one in that time is checked again.
  static constexpr int kCheckTimeoutSeconds = 2;
  static constexpr int kRecheckSeconds = 10;

  // Closes the connection and throws LdapError naming `what`, `rc` and the server's diagnostic:
  // `diagnostic` when given (one another connection held), else the connection's.
  [[noreturn]] void Fail(const std::string& what, int rc, const std::string& diagnostic = "")
      ZARV_REQUIRES(lock_);
  void ConnectLocked() ZARV_REQUIRES(lock_);
  void Close() ZARV_REQUIRES(lock_);
  int SendOne(const simhost::DirectoryChange& change, std::string* message) ZARV_REQUIRES(lock_);
  // The result of the request `msgid` sent on the connection, as a synchronous call gives it. A
  // server that answers neither it nor a WhoAmI sent after half of kCheckTimeoutSeconds within
  // kCheckTimeoutSeconds is hung, as one that does not answer a reconnection attempt: remembered
  // (MarkHung), LDAP_TIMEOUT. One that answers the probe is waited for up to kTimeoutSeconds.
  int Await(int msgid) ZARV_REQUIRES(lock_);
  // Remembers a server that answered nothing in time: gone, and checked again no sooner than
  // kRecheckSeconds from now; said once until it answers again.
  void MarkHung() ZARV_REQUIRES(lock_);
  std::string DnOf(const simhost::EntryImage& image) const;
  void Log(const std::string& text);

  const LdapOptions options_;
  ConnectionSettings settings_;  // from options_, with the password read
  Mutex lock_;
  LdapPtr ld_ ZARV_GUARDED_BY(lock_);
  std::map<std::string, VolumeRow> volumes_ ZARV_GUARDED_BY(lock_);  // by DN, lower-cased
  // The host's IDs and server DNs of the entries Send created without a GUID, for TakeServerUuids.
  std::vector<std::pair<uint32_t, std::string>> created_ ZARV_GUARDED_BY(lock_);
  std::atomic<bool> gone_{false};
  // Set when a reconnection attempt went unanswered (a hung server), with when it ended.
  bool hung_ ZARV_GUARDED_BY(lock_) = false;
  std::chrono::steady_clock::time_point checkedAt_ ZARV_GUARDED_BY(lock_);
  std::thread release_;  // frees what the last read left (ReadTree's thread only)
};

}  // namespace zhost
