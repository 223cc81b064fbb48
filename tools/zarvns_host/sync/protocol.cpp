// The content-synchronisation operation's control and messages, written and read with liblber.
#include "sync/protocol.h"

#include <cstring>

namespace zhost {

namespace {

// The cookie an 'm' scan left in `bv`, if it found one.
std::optional<std::string> CookieOf(const berval& bv) {
  // A null pointer means that no cookie was read, which differs from a cookie that came empty:
  // that one gives an empty string.
  if (bv.bv_val == nullptr) return std::nullopt;
  // 'm' points into the BerElement's buffer, so the text is copied while that buffer still lives.
  return BervalText(bv);
}

// Whether `value` holds bytes; else *error says that `what` came without a value.
bool HasBytes(const berval& value, const char* what, std::string* error) {
  if (value.bv_val != nullptr && value.bv_len > 0) return true;
  *error = std::string("a ") + what +
           (value.bv_val == nullptr ? " without a value" : " with an empty value");
  return false;
}

// The sync info message in `ber`; nullopt for one that cannot be read.
std::optional<SyncInfo> ScanSyncInfo(BerElement* ber) {
  ber_len_t len = 0;
  // The tag picks the message's form and is only peeked at, so the scans below still read the
  // element whole.
  ber_tag_t tag = ber_peek_tag(ber, &len);
  berval cookie{0, nullptr};
  SyncInfo info;
  // The optional cookie of a sequence, when it comes next; false when it cannot be read.
  auto optionalCookie = [&] {
    // An absent cookie is no failure: `cookie` keeps its null pointer, which CookieOf turns into
    // nullopt.
    return ber_peek_tag(ber, &len) != LDAP_TAG_SYNC_COOKIE ||
           ber_scanf(ber, "m", &cookie) != LBER_ERROR;
  };
  switch (tag) {
    case LDAP_TAG_SYNC_NEW_COOKIE:
      if (ber_scanf(ber, "m", &cookie) == LBER_ERROR) return std::nullopt;
      info.kind = SyncInfo::Kind::kNewCookie;
      info.cookie = CookieOf(cookie);
      return info;
    case LDAP_TAG_SYNC_REFRESH_DELETE:
    case LDAP_TAG_SYNC_REFRESH_PRESENT: {
      // The protocol makes refreshDone true by default and lets it be left out, so `done` starts
      // at 1; refreshDeletes defaults to false and starts at 0.
      ber_int_t done = 1;
      if (ber_scanf(ber, "{") == LBER_ERROR || !optionalCookie()) return std::nullopt;
      if (ber_peek_tag(ber, &len) == LDAP_TAG_REFRESHDONE &&
          ber_scanf(ber, "b", &done) == LBER_ERROR)
        return std::nullopt;
      info.kind = tag == LDAP_TAG_SYNC_REFRESH_PRESENT ? SyncInfo::Kind::kRefreshPresent
                                                       : SyncInfo::Kind::kRefreshDelete;
      info.cookie = CookieOf(cookie);
      info.refreshDone = done != 0;
      return info;
    }
    case LDAP_TAG_SYNC_ID_SET: {
      ber_int_t deletes = 0;
      if (ber_scanf(ber, "{") == LBER_ERROR || !optionalCookie()) return std::nullopt;
      if (ber_peek_tag(ber, &len) == LDAP_TAG_REFRESHDELETES &&
          ber_scanf(ber, "b", &deletes) == LBER_ERROR)
        return std::nullopt;
      BervalArrayPtr uuids;
      // liblber allocates the array and its strings, which `uuids` then owns. A null bv_val ends
      // the array, and the loop takes a null array as an empty set.
      if (ber_scanf(ber, "[W]", uuids.out()) == LBER_ERROR) return std::nullopt;
      for (int k = 0; uuids != nullptr && uuids.get()[k].bv_val != nullptr; ++k)
        info.uuids.push_back(UuidText(uuids.get()[k]));
      info.kind = SyncInfo::Kind::kIdSet;
      info.cookie = CookieOf(cookie);
      info.refreshDeletes = deletes != 0;
      return info;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

// Taken by length, so zero bytes inside a cookie survive.
std::string BervalText(const berval& bv) {
  return bv.bv_val ? std::string(bv.bv_val, bv.bv_len) : std::string();
}

// The dashes go before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12 digits.
std::string UuidText(const berval& bv) {
  if (bv.bv_len != 16) return BervalText(bv);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (ber_len_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    // Unsigned, since a byte from 0x80 up could otherwise be negative and index before the table:
    // 0xa7 takes hex[10] and hex[7], "a7".
    auto b = static_cast<unsigned char>(bv.bv_val[i]);
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

ControlPtr SyncRequestControl(int mode, const std::string& cookie) {
  BerPtr ber(ber_alloc_t(LBER_USE_DER));
  berval cookieValue{cookie.size(), const_cast<char*>(cookie.data())};
  // An empty cookie is left out of the sequence, not sent as an empty string: without one, the
  // server starts from the whole content.
  int printed = cookie.empty() ? ber_printf(ber.get(), "{e}", mode)
                               : ber_printf(ber.get(), "{eO}", mode, &cookieValue);
  BervalPtr value;
  if (printed == -1 || ber_flatten(ber.get(), value.out()) != 0) return nullptr;
  ControlPtr control;
  // Critical, so a server without the operation must refuse the search instead of answering it as
  // a plain one. The fourth argument has the value copied, as `value` frees its own on return.
  if (ldap_control_create(LDAP_CONTROL_SYNC, 1, value.get(), 1, control.out()) != LDAP_SUCCESS)
    return nullptr;
  return control;
}

std::optional<SyncState> DecodeSyncState(const berval& value, std::string* error) {
  // liblber asserts on, or reads through, a value that is not there: none reaches it.
  if (!HasBytes(value, "sync state control", error)) return std::nullopt;
  // ber_init copies the bytes, so the cast does not let the caller's value be changed.
  BerPtr ber(ber_init(const_cast<berval*>(&value)));
  ber_int_t kind = 0;
  berval uuid{0, nullptr}, cookie{0, nullptr};
  ber_len_t len = 0;
  // The cookie is scanned only when its tag comes next; one that is there but unreadable fails the
  // whole control.
  if (!ber || ber_scanf(ber.get(), "{em", &kind, &uuid) == LBER_ERROR ||
      (ber_peek_tag(ber.get(), &len) == LDAP_TAG_SYNC_COOKIE &&
       ber_scanf(ber.get(), "m", &cookie) == LBER_ERROR)) {
    *error = "a sync state control that cannot be read";
    return std::nullopt;
  }
  // Both texts are copied out before `ber`, whose buffer they point into, is freed.
  return SyncState{kind, UuidText(uuid), CookieOf(cookie)};
}

std::optional<SyncState> EntrySyncState(LDAP* ld, LDAPMessage* entry, std::string* error) {
  ControlsPtr entryControls;
  if (ldap_get_entry_controls(ld, entry, entryControls.out()) != LDAP_SUCCESS) {
    *error = "an entry whose controls cannot be read";
    return std::nullopt;
  }
  LDAPControl* state = ldap_control_find(LDAP_CONTROL_SYNC_STATE, entryControls.get(), nullptr);
  // *error is not touched here. The caller tells a missing control from an unreadable one by it,
  // so it has to pass in an empty string.
  if (state == nullptr) return std::nullopt;
  return DecodeSyncState(state->ldctl_value, error);
}

std::optional<SyncDone> DecodeSyncDone(const berval& value, std::string* error) {
  if (!HasBytes(value, "sync done control", error)) return std::nullopt;
  BerPtr ber(ber_init(const_cast<berval*>(&value)));
  berval cookie{0, nullptr};
  ber_int_t deletes = 0;
  ber_len_t len = 0;
  // Both elements are optional but their order is fixed, the cookie first. An empty sequence is
  // valid: no cookie, and refreshDeletes false.
  if (!ber || ber_scanf(ber.get(), "{") == LBER_ERROR ||
      (ber_peek_tag(ber.get(), &len) == LDAP_TAG_SYNC_COOKIE &&
       ber_scanf(ber.get(), "m", &cookie) == LBER_ERROR) ||
      (ber_peek_tag(ber.get(), &len) == LDAP_TAG_REFRESHDELETES &&
       ber_scanf(ber.get(), "b", &deletes) == LBER_ERROR)) {
    *error = "a sync done control that cannot be read";
    return std::nullopt;
  }
  return SyncDone{CookieOf(cookie), deletes != 0};
}

std::optional<SyncDone> ResultSyncDone(LDAPControl** resultControls, std::string* error) {
  LDAPControl* done = ldap_control_find(LDAP_CONTROL_SYNC_DONE, resultControls, nullptr);
  if (done == nullptr) return std::nullopt;
  return DecodeSyncDone(done->ldctl_value, error);
}

std::optional<SyncInfo> DecodeSyncInfo(const berval& value, std::string* error) {
  if (!HasBytes(value, "sync info message", error)) return std::nullopt;
  BerPtr ber(ber_init(const_cast<berval*>(&value)));
  // Running out of memory and failing to scan end alike, in nullopt and the error below.
  std::optional<SyncInfo> info = ber ? ScanSyncInfo(ber.get()) : std::nullopt;
  if (!info) *error = "a sync info message that cannot be read";
  return info;
}

std::optional<SyncInfo> IntermediateSyncInfo(LDAP* ld, LDAPMessage* msg, std::string* error) {
  TextPtr oid;
  BervalPtr data;
  // The last argument leaves `msg` unfreed, as the caller still owns it.
  if (ldap_parse_intermediate(ld, msg, oid.out(), data.out(), nullptr, 0) != LDAP_SUCCESS) {
    *error = "an intermediate response that cannot be read";
    return std::nullopt;
  }
  // For another kind of intermediate response *error stays as it was, and
  // DirectorySync::Intermediate reads an empty one as nothing to do.
  if (oid == nullptr || std::strcmp(oid.get(), LDAP_SYNC_INFO) != 0) return std::nullopt;
  // A response without data goes on as a null berval, so that HasBytes reports it.
  berval none{0, nullptr};
  return DecodeSyncInfo(data != nullptr ? *data.get() : none, error);
}

}  // namespace zhost
