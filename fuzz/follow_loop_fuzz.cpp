// Fuzz target of zarvns-host's follower as a whole: its sync thread, connected to one end of a
// socket pair whose other end plays the server with the input's bytes, applying what it reads to
// the simulated host's model seeded with the example tree.
//
// The input's first byte holds flags (bit 0: the root DSE offers content synchronisation, so the
// follower runs its sync search; without it, it polls with paged searches); the rest is what the
// server sends, LDAP messages as they go on the wire (the seeds are a real server's, written by
// fuzz/capture_follow_seeds.sh). The played server answers the root DSE itself, and every other
// search with the input's next messages up to and including a search result, each message's ID
// made that search's. When the input is used up, it stops sending; the follower is stopped once it
// has left the connection or asked anything more. Every input ends within a second. Afterwards
// the follower is down and the model a tree: every entry's parent is there.
#include <openldap.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "base/ldap_owners.h"
#include "directory/seed.h"
#include "fuzz_support.h"
#include "ldif/reader.h"
#include "simhost/control_walk.h"
#include "sync/follower.h"

namespace {

constexpr size_t kMaxInput = 32768;  // well inside a socket pair's buffer: a write never waits
constexpr auto kInputTime = std::chrono::seconds(1);

zhost::DirectoryTree* tree = nullptr;  // the example tree, read once

// One LDAP message at the start of some bytes, as liblber reads its frame.
struct Frame {
  size_t size = 0;                  // 0: no whole message there
  size_t idAt = 0, idLength = 0;    // where its message ID's content bytes are (0 long: none)
  ber_tag_t op = LBER_DEFAULT;      // the operation's tag
  std::optional<std::string> base;  // a search request's base DN
};

Frame FrameOf(std::string_view bytes) {
  Frame f;
  berval bv{bytes.size(), const_cast<char*>(bytes.data())};
  // The element reads the bytes in place: it lends them, as an entry's decoding does.
  zhost::EntryBerPtr ber(ber_alloc_t(0));
  if (ber == nullptr) return f;
  ber_init2(ber.get(), &bv, 0);
  ber_len_t length = 0, remaining = 0;
  if (ber_skip_tag(ber.get(), &length) != LBER_SEQUENCE ||
      ber_get_option(ber.get(), LBER_OPT_REMAINING_BYTES, &remaining) != LBER_OPT_SUCCESS ||
      length > remaining)
    return f;
  const size_t offset = bytes.size() - remaining;
  f.size = offset + length;
  ber_len_t idLength = 0;
  if (ber_peek_tag(ber.get(), &idLength) != LBER_INTEGER || idLength < 1 || idLength > 3) return f;
  f.idAt = offset + 2;  // the INTEGER's tag and its one length byte
  f.idLength = idLength;
  ber_int_t id = 0;
  if (ber_get_int(ber.get(), &id) == LBER_DEFAULT) return f;
  f.op = ber_peek_tag(ber.get(), &length);
  berval base{};
  if (f.op == LDAP_REQ_SEARCH && ber_scanf(ber.get(), "{m", &base) != LBER_ERROR)
    f.base = std::string(base.bv_val != nullptr ? base.bv_val : "", base.bv_len);
  return f;
}

void Send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The root DSE, with the controls it offers, and the search's result, as liblber writes them.
std::string RootDse(ber_int_t msgid, bool syncProvider) {
  zhost::BerPtr ber(ber_alloc_t(LBER_USE_DER));
  char empty[] = "", attribute[] = "supportedControl", sync[] = LDAP_CONTROL_SYNC,
       paged[] = LDAP_CONTROL_PAGEDRESULTS;
  int rc = syncProvider ? ber_printf(ber.get(), "{it{s{{s[ss]}}}}", msgid, LDAP_RES_SEARCH_ENTRY,
                                     empty, attribute, sync, paged)
                        : ber_printf(ber.get(), "{it{s{{s[s]}}}}", msgid, LDAP_RES_SEARCH_ENTRY,
                                     empty, attribute, paged);
  FUZZ_CHECK(rc >= 0);
  FUZZ_CHECK(ber_printf(ber.get(), "{it{ess}}", msgid, LDAP_RES_SEARCH_RESULT, LDAP_SUCCESS, empty,
                        empty) >= 0);
  berval out{};
  FUZZ_CHECK(ber_flatten2(ber.get(), &out, 0) == 0);
  return std::string(out.bv_val, out.bv_len);
}

// The played server: answers the follower's requests on `fd` until it leaves, asks for more than
// the input holds, or the input's time is up.
void Serve(int fd, bool syncProvider, std::string_view input) {
  const auto deadline = std::chrono::steady_clock::now() + kInputTime;
  std::string requests;
  bool over = false;  // the input is used up and the server sends no more
  for (;;) {
    Frame request = FrameOf(requests);
    if (request.size == 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
      char buffer[4096];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;  // the follower closed the connection
      requests.append(buffer, static_cast<size_t>(n));
      continue;
    }
    ber_int_t msgid = 0;
    for (size_t i = 0; i < request.idLength; ++i)
      msgid = (msgid << 8) | static_cast<uint8_t>(requests[request.idAt + i]);
    requests.erase(0, request.size);
    if (request.op == LDAP_REQ_UNBIND) return;
    // The connection comes bound; a probe or an abandon goes unanswered.
    if (request.op != LDAP_REQ_SEARCH) continue;
    if (request.base && request.base->empty()) {
      Send(fd, RootDse(msgid, syncProvider));
      continue;
    }
    // Anything asked after the input is used up ends the run.
    if (over || input.empty()) return;
    // The messages up to and including the next search result, each with the search's ID.
    std::string answer;
    for (;;) {
      Frame message = FrameOf(input);
      if (message.size == 0) {
        answer.append(input);  // what is left is no whole message: as it is
        input = {};
        break;
      }
      std::string bytes(input.substr(0, message.size));
      input.remove_prefix(message.size);
      if (message.idLength > 0 && msgid < (ber_int_t{1} << (8 * message.idLength - 1)))
        for (size_t i = 0; i < message.idLength; ++i)
          bytes[message.idAt + i] =
              static_cast<char>((msgid >> (8 * (message.idLength - 1 - i))) & 0xFF);
      answer += bytes;
      if (message.op == LDAP_RES_SEARCH_RESULT || input.empty()) break;
    }
    Send(fd, answer);
    if (input.empty()) {
      // The server has said all it had: the follower reads it to the end, then the connection's.
      over = true;
      shutdown(fd, SHUT_WR);
    }
  }
}

}  // namespace

// libldap keeps the request of a search whose answer it cannot decode (ldap_result's
// LDAP_DECODING_ERROR) past the connection's unbind: that request and its BER are libldap's own,
// never handed to the host, so nothing the host does frees them. Only what libldap allocates while
// sending a request is let go; a connection, message or value the host leaks is still reported.
// liblber has no frame pointers: the leak's stack is found by the slow unwinder.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:ldap_send_server_request\n";
}
extern "C" const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  simhost::Reset();
  zarvfuzz::QuietHost();
  std::ifstream file(ZARV_FUZZ_TREE);
  std::stringstream text;
  text << file.rdbuf();
  tree = new zhost::DirectoryTree(zhost::ReadLdifText("tree.ldif", text.str()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  zhost::Seed(*tree);
  int fds[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
  zhost::SyncOptions options;
  options.uris = {"ldap://fuzz.invalid"};
  options.base = "dc=zarvns";
  options.intervalSeconds = 0;  // a search that ends is followed by the next at once
  options.maxMessageBytes = kMaxInput;
  bool connected = false;
  // The first connection is the socket pair's; there is no server for any after it.
  options.connect = [&](const std::string& uri, std::string* error) {
    zhost::LdapPtr ld;
    if (connected || ldap_init_fd(fds[0], LDAP_PROTO_TCP, uri.c_str(), ld.out()) != LDAP_SUCCESS) {
      *error = "no server after the input";
      return zhost::LdapPtr();
    }
    connected = true;
    int version = LDAP_VERSION3;
    ber_len_t maxIncoming = kMaxInput;
    Sockbuf* sb = nullptr;
    FUZZ_CHECK(ldap_set_option(ld.get(), LDAP_OPT_PROTOCOL_VERSION, &version) == LDAP_OPT_SUCCESS);
    FUZZ_CHECK(ldap_get_option(ld.get(), LDAP_OPT_SOCKBUF, &sb) == LDAP_OPT_SUCCESS);
    FUZZ_CHECK(ber_sockbuf_ctrl(sb, LBER_SB_OPT_SET_MAX_INCOMING, &maxIncoming) == 1);
    return ld;
  };
  {
    // The UID reports go nowhere: no plug-in is loaded.
    zhost::DirectorySync sync(options, [](uint32_t, const std::string&) {});
    sync.Start();
    Serve(fds[1], (data[0] & 1) != 0,
          std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    close(fds[1]);
    sync.Stop();
    zhost::SyncStatus status = sync.Status();
    FUZZ_CHECK(!status.connected && status.mode == "down");
  }
  if (!connected) close(fds[0]);
  for (uint32_t id : simhost::AllEntries())
    if (id != simhost::RootEntry()) FUZZ_CHECK(simhost::EntryExists(simhost::ParentOf(id)));
  zarvfuzz::CheckBalanced();
  return 0;
}
