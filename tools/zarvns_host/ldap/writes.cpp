// The host's changes written through to the LDAP server, undone there when a later one is refused.
#include <strings.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>

#include "base/args.h"
#include "directory/schema_map.h"
#include "host/host.h"
#include "ldap/names.h"
#include "ldap/search.h"
#include "ldap/server.h"
#include "simhost/control.h"

namespace zhost {

namespace {

using simhost::DirectoryChange;
using simhost::EntryImage;
using Kind = DirectoryChange::Kind;

// Values by LDAP attribute name, in the image's order.
using Values = std::vector<std::pair<std::string, std::vector<std::string>>>;

bool IsString(int syntax) {
  return syntax == 1 || syntax == 3 || syntax == 20;
}

// A model value as the server holds it: text for the host's strings (UTF-16
// with a terminator), decimal for a uidNumber, the bytes otherwise.
std::string ServerValue(const std::string& name, int syntax, const std::vector<uint8_t>& bytes) {
  if (strcasecmp(name.c_str(), "uidNumber") == 0 && bytes.size() == 4) {
    uint32_t uid;
    std::memcpy(&uid, bytes.data(), 4);
    return std::to_string(uid);
  }
  if (IsString(syntax) && bytes.size() % 2 == 0) {
    std::u16string units(bytes.size() / 2, u'\0');
    std::memcpy(units.data(), bytes.data(), bytes.size());
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    return simhost::Utf8(units);
  }
  return std::string(bytes.begin(), bytes.end());
}

Values ServerValues(const EntryImage& image) {
  Values out;
  for (const EntryImage::Attribute& a : image.attributes) {
    // The class travels as the entry's object classes.
    if (strcasecmp(a.name.c_str(), "objectClass") == 0 || a.values.empty()) continue;
    std::string name = LdapAttributeName(a.name);
    std::vector<std::string> values;
    for (const auto& [syntax, bytes] : a.values) values.push_back(ServerValue(name, syntax, bytes));
    out.emplace_back(name, std::move(values));
  }
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string TimestampText(const TIMESTAMP& t) {
  return std::to_string(t.seconds) + "." + std::to_string(t.replicaNumber) + "." +
         std::to_string(t.event);
}

// LDAPMod arrays that own their strings.
class Mods {
 public:
  void Add(int op, const std::string& name, const std::vector<std::string>& values) {
    auto& held = held_.emplace_back();
    held.name = name;
    held.values = values;
    held.mod.mod_op = op | LDAP_MOD_BVALUES;
  }
  LDAPMod** Array() {
    array_.clear();
    for (Held& h : held_) {
      // The pointers settle once every modification is in.
      h.bervals.clear();
      for (std::string& v : h.values) h.bervals.push_back(berval{v.size(), v.data()});
      h.pointers.clear();
      for (berval& b : h.bervals) h.pointers.push_back(&b);
      h.pointers.push_back(nullptr);
      h.mod.mod_bvalues = h.bervals.empty() ? nullptr : h.pointers.data();
      h.mod.mod_type = h.name.data();
      array_.push_back(&h.mod);
    }
    array_.push_back(nullptr);
    return array_.data();
  }
  bool empty() const { return held_.empty(); }

 private:
  struct Held {
    std::string name;
    std::vector<std::string> values;
    std::vector<berval> bervals;
    std::vector<berval*> pointers;
    LDAPMod mod{};
  };
  std::vector<Held> held_;
  std::vector<LDAPMod*> array_;
};

}  // namespace

std::string LdapDirectory::DnOf(const EntryImage& image) const {
  // The image's names, each of its pairs with its type in lower case, then the base.
  std::vector<std::vector<NamePart>> rdns;
  for (const std::string& rdn : image.rdns) {
    std::vector<NamePart>& parts = rdns.emplace_back(HostRdnParts(rdn));
    for (NamePart& part : parts) part.first = part.first.empty() ? "" : Lower(part.first);
  }
  return DnOfRdns(rdns, options_.base);
}

void LdapDirectory::SetVolumeTable(std::vector<VolumeRow> rows) {
  MutexLock hold(lock_);
  volumes_.clear();
  for (VolumeRow& row : rows) volumes_[Lower(row.dn)] = std::move(row);
}

void LdapDirectory::Log(const std::string& text) {
  ZarvServLog::error("%s", text.c_str());
}

int LdapDirectory::SendOne(const DirectoryChange& change, std::string* message) {
  int rc = LDAP_SUCCESS;
  // Each change is sent, then its answer awaited within the bounds of a hung server (Await).
  int msgid = 0;
  auto answer = [&](int sent)
                    ZARV_REQUIRES(lock_) { return sent == LDAP_SUCCESS ? Await(msgid) : sent; };
  if (change.kind == Kind::kAdd) {
    const EntryImage& e = change.after;
    Mods mods;
    bool needsClass = false;
    mods.Add(LDAP_MOD_ADD, "objectClass", LdapClassesOf(e.objectClass, &needsClass));
    if (needsClass) mods.Add(LDAP_MOD_ADD, "zarvClass", {e.objectClass});
    Values values = ServerValues(e);
    // The server wants each of the name's pairs among the entry's values.
    if (!e.rdns.empty())
      for (const auto& [type, value] : HostRdnParts(e.rdns[0])) {
        bool named = false;
        for (auto& [name, vs] : values)
          if (strcasecmp(name.c_str(), type.c_str()) == 0)
            for (const std::string& v : vs) named |= strcasecmp(v.c_str(), value.c_str()) == 0;
        if (!named) mods.Add(LDAP_MOD_ADD, type, {value});
      }
    for (auto& [name, vs] : values) mods.Add(LDAP_MOD_ADD, name, vs);
    std::string dn = DnOf(e);
    // The model keeps the volume table apart from the entries; the server
    // keeps a row on the volume's object, which a new object must carry again.
    if (auto row = volumes_.find(Lower(dn)); row != volumes_.end()) {
      mods.Add(LDAP_MOD_ADD, "hostVolume", {row->second.name});
      mods.Add(LDAP_MOD_ADD, "hostMountPath", {row->second.mountPath});
    }
    rc = answer(ldap_add_ext(ld_.get(), dn.c_str(), mods.Array(), nullptr, nullptr, &msgid));
  } else if (change.kind == Kind::kRemove) {
    rc = answer(ldap_delete_ext(ld_.get(), DnOf(change.before).c_str(), nullptr, nullptr, &msgid));
  } else if (change.kind == Kind::kTimestamp) {
    Mods mods;
    mods.Add(LDAP_MOD_REPLACE, "zarvModifyTime", {TimestampText(change.after.mts)});
    rc = answer(ldap_modify_ext(ld_.get(), DnOf(change.after).c_str(), mods.Array(), nullptr,
                                nullptr, &msgid));
  } else {
    // Every attribute whose values differ is replaced, or deleted when none is left.
    Values before = ServerValues(change.before), after = ServerValues(change.after);
    std::map<std::string, std::vector<std::string>> old;
    for (auto& [name, vs] : before) old[name] = vs;
    Mods mods;
    for (auto& [name, vs] : after) {
      auto it = old.find(name);
      if (it == old.end() || it->second != vs) mods.Add(LDAP_MOD_REPLACE, name, vs);
      if (it != old.end()) old.erase(it);
    }
    for (auto& [name, vs] : old) mods.Add(LDAP_MOD_DELETE, name, {});
    if (mods.empty()) return 0;
    rc = answer(ldap_modify_ext(ld_.get(), DnOf(change.after).c_str(), mods.Array(), nullptr,
                                nullptr, &msgid));
  }
  if (rc == LDAP_SUCCESS) return 0;
  *message = RefusalText(rc, DiagnosticOf(ld_.get()));
  if (HostStatusOf(rc) == kStatusServerGone) gone_ = true;
  return HostStatusOf(rc);
}

int LdapDirectory::Send(const std::vector<DirectoryChange>& changes) {
  MutexLock hold(lock_);
  if (gone_ || ld_ == nullptr) {
    Log("LDAP server " + options_.uri + " is away: the change is not made");
    return kStatusServerGone;
  }
  for (size_t i = 0; i < changes.size(); ++i) {
    std::string message;
    int status = SendOne(changes[i], &message);
    if (status == 0) continue;
    const EntryImage& e = changes[i].kind == Kind::kAdd ? changes[i].after : changes[i].before;
    std::string refusal =
        "LDAP server " + options_.uri + " refused the change of '" + DnOf(e) + "': " + message;
    Log(refusal);
    // The server's reason is said also without --verbose, where the host's log is not shown.
    std::cerr << "zarvns-host: " << refusal << std::endl;
    // What was sent already is taken back, last first.
    for (size_t k = i; k-- > 0;) {
      DirectoryChange undo;
      undo.before = changes[k].after;
      undo.after = changes[k].before;
      undo.kind = changes[k].kind == Kind::kAdd      ? Kind::kRemove
                  : changes[k].kind == Kind::kRemove ? Kind::kAdd
                                                     : changes[k].kind;
      std::string why;
      if (gone_ || SendOne(undo, &why) != 0)
        Log("cannot undo the change of '" +
            DnOf(changes[k].kind == Kind::kAdd ? changes[k].after : changes[k].before) +
            "' on the LDAP server (" + (gone_ ? "server gone" : why) +
            "): the server and the host now differ");
    }
    return status;
  }
  // The model takes them all now: what it created without a GUID takes the server's UUID later.
  for (const DirectoryChange& c : changes) {
    if (c.kind != Kind::kAdd) continue;
    bool guid = false;
    for (const EntryImage::Attribute& a : c.after.attributes)
      guid |= strcasecmp(a.name.c_str(), "GUID") == 0 && !a.values.empty();
    if (!guid) created_.emplace_back(c.after.id, DnOf(c.after));
  }
  return 0;
}

void LdapDirectory::TakeServerUuids() {
  std::vector<std::pair<uint32_t, simhost::Guid>> found;
  {
    MutexLock hold(lock_);
    if (created_.empty() || gone_ || ld_ == nullptr) return;
    for (const auto& [id, dn] : created_) {
      int rc = LDAP_SUCCESS;
      std::vector<std::string> uuid =
          ReadAttribute(ld_.get(), dn, "entryUUID", kTimeoutSeconds, &rc);
      if (rc != LDAP_SUCCESS || uuid.size() != 1) continue;
      try {
        found.emplace_back(id, ParseGuid(uuid[0], true));
      } catch (const UsageError&) {
        // Not of UUID form: no GUID, as for a loaded entry.
      }
    }
    created_.clear();
  }
  // Outside the connection's lock: the model's lock comes first.
  for (const auto& [id, guid] : found)
    if (simhost::EntryExists(id) && simhost::Values(id, "GUID").empty())
      simhost::AddValue(id, "GUID", 9, std::vector<uint8_t>(guid.begin(), guid.end()));
}

}  // namespace zhost
