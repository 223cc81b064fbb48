// The helpers that the command groups share.
#include "commands/commands.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simhost/control.h"

namespace zhost {

// Converts text between UTF-8 and the library's Unicode units, passes requests to the loaded
// library's handler, and describes entries for replies. CallIdbroker has NeedVerb check the verb
// first, so an empty table slot throws before the handler runs.
std::u16string Uni(const std::string& utf8) {
  return simhost::U(utf8);
}

std::string Utf8(const unicode* s, size_t maxUnits) {
  std::u16string units;
  // The limit is tested before the unit is read, so a full buffer without a terminator is not
  // overrun.
  for (size_t i = 0; i < maxUnits && s[i] != 0; ++i) units += static_cast<char16_t>(s[i]);
  return simhost::Utf8(units);
}

HeapReply::~HeapReply() {
  std::free(data);
}

void NeedVerb(Session& session, int verb) {
  const auto& table = *ZHOST_EXPORT(session.plugin, BroxRPCs);
  if (table[verb] == nullptr)
    throw MissingExport(std::string(kBroxVerbNames[verb]) + " (BroxRPCs[" + std::to_string(verb) +
                        "] is empty)");
}

int CallIdbroker(Session& session, Request& message, std::vector<char>& reply) {
  auto handler = ZHOST_EXPORT(session.plugin, zarv_idbroker_handler);
  NeedVerb(session, zarv::rpc::ReadHeader(message.size(), message.data()).verb);
  HeapReply r;
  int status = handler(message.size(), message.data(), &r.length, &r.data);
  // The bytes are copied because r frees the library's buffer on return. A null buffer or a length
  // of zero or less gives an empty reply.
  reply.assign(r.data, r.data + (r.data != nullptr && r.length > 0 ? r.length : 0));
  return status;
}

Value EntryValue(uint32_t id) {
  Value v = Value::Record();
  v.Add("id", Value::Int(id));
  if (simhost::EntryExists(id))
    v.Add("dn", Value::Text(simhost::DistName(id)));
  else
    v.Add("exists", Value::Bool(false));
  return v;
}

}  // namespace zhost
