// What every command group shares: the table, the session, and the helpers of their replies.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/output.h"
#include "commands/host_marks.h"
#include "commands/session.h"
#include "commands/table.h"
#include "directory/dn.h"
#include "plugin/plugin.h"
#include "plugin/request.h"

namespace zhost {

// ---- Helpers shared by the groups ----

// The reply of help: every command, or the one named in `args`; it needs no
// session, so that help answers before a directory is read. Throws UsageError
// for an unknown command.
Reply HelpReply(const Args& args);

// A Unicode string from UTF-8, with its terminator.
std::u16string Uni(const std::string& utf8);
// UTF-8 of a terminated Unicode string, reading at most maxUnits units.
std::string Utf8(const unicode* s, size_t maxUnits = 4096);

// A reply buffer that the library allocated; freed on destruction.
struct HeapReply {
  char* data = nullptr;
  int length = 0;
  ~HeapReply();
};

// Throws MissingExport when the loaded library's verb table has no handler for the verb.
void NeedVerb(Session& session, int verb);

// Sends a request message through zarv_idbroker_handler; the reply's bytes are copied out.
int CallIdbroker(Session& session, Request& message, std::vector<char>& reply);

// A reply that carries only a status.
inline Reply Status(int status) {
  Reply r;
  r.status = status;
  return r;
}

// A UID report (verb 0) through mirk_rpc_handler, as the user-management
// service sends it; the handler's status, the reply's length in *replyLength.
int SendUidReport(Plugin& plugin, uint32_t uid, const std::string& dn, int* replyLength);
// The background worker's lines among the host's log lines from `from` on.
Value WorkerLines(const Session& session, size_t from);

// The consistency check of the identity maps (commands/check.cpp).
Reply RunCheck(Session& session, const Args& args);

// An entry for replies: its ID and the name the host gives it.
Value EntryValue(uint32_t id);

}  // namespace zhost
