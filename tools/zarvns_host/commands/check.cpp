// The consistency check: every entry of the directory is sent through the same
// identity-broker requests the callers make, and the answers must agree with
// each other (GUID to DN to GUID, GUID to UID to GUID), and every volume of the
// storage service's table has its object with a mount point that verification
// would accept.
#include <cstdlib>
#include <cstring>

#include "base/progress.h"
#include "commands/commands.h"
#include "simhost/control.h"
#include "simhost/control_walk.h"

namespace zhost {

namespace {

struct Answer {
  int status;
  std::vector<char> reply;
};

Answer Ask(Session& s, Request& m) {
  Answer a;
  a.status = CallIdbroker(s, m, a.reply);
  return a;
}

Answer GuidVerb(Session& s, int verb, const Guid& g) {
  Request m(verb);
  m.Raw(g.data(), g.size());
  return Ask(s, m);
}

// The GUID of a GUID reply, if it is one.
std::optional<Guid> ReplyGuid(const Answer& a) {
  if (a.status != 0) return std::nullopt;
  return ReadGuidReply(a.reply.data(), a.reply.size());
}

std::string StatusText(int status) {
  const char* name = StatusName(status);
  return std::to_string(status) + (name ? std::string(" ") + name : "");
}

// For each volume of the table: the library names its object (VolumeNameToDN),
// finds it (MapUnicodeDNToID), the storage service's DN names the same entry,
// and the object holds the mount-point value the library builds for the path
// (the value verification compares).
template <typename Problem>
void CheckVolumes(Session& s, Problem problem, int& checked) {
  if (s.directory.volumes.empty()) return;
  auto toDN = ZHOST_EXPORT(s.plugin, VolumeNameToDN);
  auto toID = ZHOST_EXPORT(s.plugin, MapUnicodeDNToID);
  auto build = ZHOST_EXPORT(s.plugin, BuildMountPointValue);
  std::u16string server = Uni(simhost::DistName(simhost::ServerEntry()));
  for (const VolumeFact& v : s.directory.volumes) {
    ++checked;
    uint32_t table = simhost::FindEntry(v.dn).value_or(0);
    std::string name = v.name;
    unicode dn[kDNUnits] = {};
    int status = toDN(name.data(), reinterpret_cast<unicode*>(server.data()), dn);
    if (status != 0) {
      problem(table, "volume-dn " + v.name + " failed: " + StatusText(status));
      continue;
    }
    uint32_t id = 0;
    status = toID(0, dn, &id);
    if (status != 0) {
      problem(table, "volume " + v.name + ": its object " + Utf8(dn, kDNUnits) + " is missing (" +
                         StatusText(status) + ")");
      continue;
    }
    if (id != table) problem(id, "volume " + v.name + ": the storage service records " + v.dn);
    unicode* value = nullptr;
    status = build(v.mountPath.c_str(), &value);
    std::string expected = value != nullptr ? Utf8(value) : "";
    std::free(value);
    if (status != 0) {
      problem(id, "mount-point " + v.mountPath + " failed: " + StatusText(status));
      continue;
    }
    bool held = false;
    for (const std::string& stored : simhost::StringValues(id, "linuxZarvMountPoint"))
      held = held || stored == expected;
    if (!held) problem(id, "volume " + v.name + ": the object's mount point is not " + expected);
  }
}

// Whether the entry has a UID: a uidNumber other than 0.
bool HasUid(uint32_t id) {
  for (const auto& v : simhost::Values(id, "uidNumber")) {
    uint32_t n = 0;
    if (v.size() >= 4) std::memcpy(&n, v.data(), 4);
    return n != 0;
  }
  return false;
}

}  // namespace

Reply RunCheck(Session& s, const Args&) {
  Value problems = Value::List();
  int checked = 0, withUid = 0, skippedRemote = 0, withoutGuid = 0;
  auto problem = [&](uint32_t id, const std::string& what) {
    Value p = Value::Record();
    if (id != 0) p.Add("entry", EntryValue(id));
    p.Add("problem", Value::Text(what));
    problems.items.push_back(p);
  };
  const std::vector<uint32_t> all = simhost::AllEntries();
  Progress progress(s.output.progress, "check", all.size());
  size_t done = 0;
  for (uint32_t id : all) {
    progress.Update(done++);
    // The host need not keep the calls and lines nobody will show.
    ForgetSeen(s);
    if (simhost::IsRemoteOnly(id)) {
      ++skippedRemote;
      continue;
    }
    auto guids = simhost::Values(id, "GUID");
    if (guids.empty() || guids[0].size() != 16) {
      ++withoutGuid;
      continue;
    }
    ++checked;
    Guid guid;
    std::memcpy(guid.data(), guids[0].data(), 16);
    const std::string guidText = GuidText(guid);

    // GUID to DN (verb 0) names the entry; DN to GUID (verb 1) gives the GUID back.
    Answer dn = GuidVerb(s, kBroxGuidToDN, guid);
    std::optional<std::u16string> units =
        dn.status == 0 ? ReadNameReply(dn.reply.data(), dn.reply.size()) : std::nullopt;
    if (dn.status != 0) {
      problem(id, "guid-to-dn " + guidText + " failed: " + StatusText(dn.status));
    } else if (!units) {
      problem(id, "guid-to-dn " + guidText + " gives a malformed name");
    } else {
      std::string name = simhost::Utf8(*units);
      if (name != simhost::DistName(id)) problem(id, "guid-to-dn " + guidText + " names " + name);
      Request m(kBroxDNToGuid);
      m.Int(0).Unicode(*units);  // the name as the reply gave it
      Answer back = Ask(s, m);
      std::optional<Guid> g = ReplyGuid(back);
      if (!g)
        problem(id, "dn-to-guid " + name + " failed: " + StatusText(back.status));
      else if (*g != guid)
        problem(id, "dn-to-guid " + name + " gives " + GuidText(*g) + ", not " + guidText);
    }

    // GUID to UID (verb 5) and UID to GUID (verb 4) lead back to the same GUID.
    // An entry without a uidNumber has no UID to give, and UID 0 stands for
    // none: verb 5 refuses it by design.
    bool hasUid = HasUid(id);
    Answer uid = GuidVerb(s, kBroxGuidToUID, guid);
    std::optional<uint32_t> number =
        uid.status == 0 ? ReadWordReply(uid.reply.data(), uid.reply.size()) : std::nullopt;
    if (!number) {
      if (hasUid) problem(id, "guid-to-uid " + guidText + " failed: " + StatusText(uid.status));
      continue;
    }
    ++withUid;
    Request m(kBroxUIDToGuid);
    m.Int(static_cast<int32_t>(*number));
    Answer back = Ask(s, m);
    std::optional<Guid> g = ReplyGuid(back);
    if (!g)
      problem(id, "uid-to-guid " + std::to_string(*number) + " failed: " + StatusText(back.status));
    else if (*g != guid)
      problem(id, "uid-to-guid " + std::to_string(*number) + " gives " + GuidText(*g) + ", not " +
                      guidText);
  }
  int volumesChecked = 0;
  CheckVolumes(s, problem, volumesChecked);
  Reply out;
  out.fields.Add("entries_checked", Value::Int(checked));
  out.fields.Add("with_uid", Value::Int(withUid));
  out.fields.Add("without_guid", Value::Int(withoutGuid));
  // The directory's entries with no GUID at all (neither zarvGUID nor entryUUID: an export
  // without operational attributes), which no GUID request reaches.
  if (!s.directory.withoutGuid.empty()) {
    Value list = Value::List();
    for (const std::string& u : s.directory.withoutGuid) list.items.push_back(Value::Text(u));
    out.fields.Add("entries_without_guid", list);
  }
  // The entries left without a UID: their uidNumber is out of the host's range.
  if (!s.directory.uidsOutOfRange.empty()) {
    Value list = Value::List();
    for (const std::string& u : s.directory.uidsOutOfRange) list.items.push_back(Value::Text(u));
    out.fields.Add("uids_out_of_range", list);
  }
  out.fields.Add("remote_only_skipped", Value::Int(skippedRemote));
  out.fields.Add("volumes_checked", Value::Int(volumesChecked));
  out.disagreement = !problems.items.empty();
  out.fields.Add("agree", Value::Bool(!out.disagreement));
  out.fields.Add("disagreements", problems);
  return out;
}

}  // namespace zhost
