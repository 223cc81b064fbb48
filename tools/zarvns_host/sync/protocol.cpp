// The content-synchronisation operation's control and messages, written and read with liblber.
#include "sync/protocol.h"

#include <cstring>

namespace zhost {

namespace {

// The cookie an 'm' scan left in `bv`, if it found one.
std::optional<std::string> CookieOf(const berval& bv) {
  if (bv.bv_val == nullptr) return std::nullopt;
  return BervalText(bv);
}

}  // namespace

std::string BervalText(const berval& bv) {
  return bv.bv_val ? std::string(bv.bv_val, bv.bv_len) : std::string();
}

std::string UuidText(const berval& bv) {
  if (bv.bv_len != 16) return BervalText(bv);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (ber_len_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    auto b = static_cast<unsigned char>(bv.bv_val[i]);
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

ControlPtr SyncRequestControl(int mode, const std::string& cookie) {
  BerPtr ber(ber_alloc_t(LBER_USE_DER));
  berval cookieValue{cookie.size(), const_cast<char*>(cookie.data())};
  int printed = cookie.empty() ? ber_printf(ber.get(), "{e}", mode)
                               : ber_printf(ber.get(), "{eO}", mode, &cookieValue);
  BervalPtr value;
  if (printed == -1 || ber_flatten(ber.get(), value.out()) != 0) return nullptr;
  ControlPtr control;
  if (ldap_control_create(LDAP_CONTROL_SYNC, 1, value.get(), 1, control.out()) != LDAP_SUCCESS)
    return nullptr;
  return control;
}

std::optional<SyncState> EntrySyncState(LDAP* ld, LDAPMessage* entry) {
  ControlsPtr entryControls;
  ldap_get_entry_controls(ld, entry, entryControls.out());
  std::optional<SyncState> out;
  LDAPControl* state = ldap_control_find(LDAP_CONTROL_SYNC_STATE, entryControls.get(), nullptr);
  if (state != nullptr) {
    BerPtr sber(ber_init(&state->ldctl_value));
    ber_int_t kind = 0;
    berval uuid{0, nullptr}, entryCookie{0, nullptr};
    ber_len_t len = 0;
    if (sber && ber_scanf(sber.get(), "{em", &kind, &uuid) != LBER_ERROR) {
      if (ber_peek_tag(sber.get(), &len) == LDAP_TAG_SYNC_COOKIE)
        ber_scanf(sber.get(), "m", &entryCookie);
      out = SyncState{kind, UuidText(uuid), CookieOf(entryCookie)};
    }
  }
  return out;
}

std::optional<SyncDone> ResultSyncDone(LDAPControl** resultControls) {
  LDAPControl* done = ldap_control_find(LDAP_CONTROL_SYNC_DONE, resultControls, nullptr);
  if (done == nullptr) return std::nullopt;
  BerPtr dber(ber_init(&done->ldctl_value));
  berval doneCookie{0, nullptr};
  ber_int_t deletes = 0;
  ber_len_t len = 0;
  if (dber && ber_scanf(dber.get(), "{") != LBER_ERROR) {
    if (ber_peek_tag(dber.get(), &len) == LDAP_TAG_SYNC_COOKIE)
      ber_scanf(dber.get(), "m", &doneCookie);
    if (ber_peek_tag(dber.get(), &len) == LDAP_TAG_REFRESHDELETES)
      ber_scanf(dber.get(), "b", &deletes);
  }
  return SyncDone{CookieOf(doneCookie), deletes != 0};
}

std::optional<SyncInfo> IntermediateSyncInfo(LDAP* ld, LDAPMessage* msg) {
  TextPtr oid;
  BervalPtr data;
  if (ldap_parse_intermediate(ld, msg, oid.out(), data.out(), nullptr, 0) != LDAP_SUCCESS)
    return std::nullopt;
  if (oid == nullptr || std::strcmp(oid.get(), LDAP_SYNC_INFO) != 0 || data == nullptr)
    return std::nullopt;
  BerPtr ber(ber_init(data.get()));
  if (!ber) return std::nullopt;
  ber_len_t len = 0;
  ber_tag_t tag = ber_peek_tag(ber.get(), &len);
  berval cookie{0, nullptr};
  SyncInfo info;
  switch (tag) {
    case LDAP_TAG_SYNC_NEW_COOKIE:
      if (ber_scanf(ber.get(), "m", &cookie) == LBER_ERROR) return std::nullopt;
      info.kind = SyncInfo::Kind::kNewCookie;
      info.cookie = CookieOf(cookie);
      return info;
    case LDAP_TAG_SYNC_REFRESH_DELETE:
    case LDAP_TAG_SYNC_REFRESH_PRESENT: {
      ber_int_t done = 1;
      if (ber_scanf(ber.get(), "{") == LBER_ERROR) return std::nullopt;
      if (ber_peek_tag(ber.get(), &len) == LDAP_TAG_SYNC_COOKIE) ber_scanf(ber.get(), "m", &cookie);
      if (ber_peek_tag(ber.get(), &len) == LDAP_TAG_REFRESHDONE) ber_scanf(ber.get(), "b", &done);
      info.kind = tag == LDAP_TAG_SYNC_REFRESH_PRESENT ? SyncInfo::Kind::kRefreshPresent
                                                       : SyncInfo::Kind::kRefreshDelete;
      info.cookie = CookieOf(cookie);
      info.refreshDone = done != 0;
      return info;
    }
    case LDAP_TAG_SYNC_ID_SET: {
      ber_int_t deletes = 0;
      if (ber_scanf(ber.get(), "{") == LBER_ERROR) return std::nullopt;
      if (ber_peek_tag(ber.get(), &len) == LDAP_TAG_SYNC_COOKIE) ber_scanf(ber.get(), "m", &cookie);
      if (ber_peek_tag(ber.get(), &len) == LDAP_TAG_REFRESHDELETES)
        ber_scanf(ber.get(), "b", &deletes);
      BervalArrayPtr uuids;
      if (ber_scanf(ber.get(), "[W]", uuids.out()) == LBER_ERROR) return std::nullopt;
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

}  // namespace zhost
