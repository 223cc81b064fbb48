// What a command runs against: the loaded plug-in, how replies are shown, where
// the host's journal and log stood, the served directory's facts and the
// services running beside the commands.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "directory/entry_record.h"
#include "plugin/plugin.h"

namespace zhost {

class DirectorySync;
class LookupThreads;

// How replies are shown: set from the program's options, and by the verbose
// and trace commands.
struct OutputOptions {
  bool verbose = false;      // the host's log lines shown with each reply
  bool stable = false;       // addresses in log lines and host calls shown as 0xADDRESS
  bool trace = false;        // the host calls each command made shown with its reply
  bool ldif = false;         // entries and show write LDIF records (--ldif)
  bool progress = false;     // long commands show a progress line on standard error
  bool showSecrets = false;  // show and entries show secret attributes (--show-secrets)
};

// Where the host's call journal and log stood, so that a reply shows what its
// own command made and nothing of earlier ones.
struct HostMarks {
  size_t journal = 0;  // host calls before this index belong to earlier commands
  size_t log = 0;      // host log lines before this index belong to earlier commands
  // Where the log stood when a report left its worker running (report-uid --no-wait).
  std::optional<size_t> worker;
  size_t syncWorker = 0;  // where the log stood at the last wait-sync
};

// A volume of the storage service's table, as the directory's source gave it.
struct VolumeFact {
  std::string name, mountPath;
  std::string dn;  // the volume object's name as the storage service records it
};

// What the served directory's source says beside the entries the host holds.
struct ServedDirectory {
  std::vector<VolumeFact> volumes;  // the storage service's table, after each (re)load
  // "NAME: uidNumber VALUE": the entries left without a UID, their uidNumber out of range
  std::vector<std::string> uidsOutOfRange;
  std::vector<std::string> withoutGuid;  // the names of the entries read with no GUID
  // The values of the server's base entry, which the root stands for (none for a file of the
  // host's own form).
  std::vector<AttributeValue> baseValues;
};

// The services that run beside the commands, owned here. End() stops them,
// the look-up threads first (they send requests into the followed model); it
// is called before the host waits for its workers and the plug-in cleans up,
// and again (doing nothing) at destruction.
struct Services {
  Services();
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;
  void End();

  // The live directory followed (--follow), if any: its thread applies the
  // server's changes to the model until End().
  std::unique_ptr<DirectorySync> follower;
  // The look-up threads running (lookups-start), if any, until lookups-stop or End().
  std::unique_ptr<LookupThreads> lookupThreads;
};

// One session of commands: a script, a one-shot command, or one look-up
// thread's own (commands/lookup_threads.h). Used by one thread at a time.
struct Session {
  Plugin& plugin;  // outlives the session
  OutputOptions output;
  HostMarks marks;
  ServedDirectory directory;
  Services services;
  bool quit = false;  // set by quit: the script ends after this command
};

}  // namespace zhost
