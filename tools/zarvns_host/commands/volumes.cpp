// Volume commands: names and mount-point values, volume objects and their
// settings, each a direct call of the export the file server makes.
#include <cstdlib>
#include <cstring>
#include <new>

#include "commands/commands.h"
#include "simhost/control.h"
#include "simhost/control_volumes.h"
#include "zarvns.h"

namespace zhost {

namespace {

constexpr char kMountPoint[] = "linuxZarvMountPoint";

// A heap Unicode string from the library; freed here.
std::string TakeUnicode(unicode* s) {
  std::string out = s != nullptr ? Utf8(s) : std::string();
  std::free(s);
  return out;
}

// The server's DN as the file server has it (BuildDistName of its own entry). A directory
// with no entry for the server (a stock one) has no volumes: the command is refused, and says how
// to name one.
std::u16string ServerDN() {
  if (simhost::ServerEntry() == 0)
    throw UsageError(
        "the directory has no entry for the server, which volume objects are named below: "
        "name an existing entry with --server-entry DN (or mark one hostServer: TRUE)");
  return Uni(simhost::DistName(simhost::ServerEntry()));
}

// The volume object's DN through the library, or nothing.
std::optional<std::string> VolumeDN(Session& s, const std::string& volume, int* status) {
  auto fn = ZHOST_EXPORT(s.plugin, VolumeNameToDN);
  std::string name = volume;
  std::u16string server = ServerDN();
  unicode out[kDNUnits] = {};
  *status = fn(name.data(), reinterpret_cast<unicode*>(server.data()), out);
  if (*status != 0) return std::nullopt;
  return Utf8(out, kDNUnits);
}

// What the host holds for the volume's object: its entry and mount point.
void AddObject(Reply& r, const std::optional<std::string>& dn) {
  uint32_t id = 0;
  if (dn)
    if (auto found = simhost::FindEntry(*dn)) id = *found;
  Value object = Value::Record();
  object.Add("exists", Value::Bool(id != 0));
  if (id != 0) {
    object.Add("entry", EntryValue(id));
    Value mount = Value::List();
    for (const std::string& v : simhost::StringValues(id, kMountPoint))
      mount.items.push_back(Value::Text(v));
    object.Add("mount_point", mount);
  }
  r.fields.Add("object", object);
}

// The host's debug-output lines since the command began: what volume maintenance reports.
Value DebugOutput(const Session& s) {
  Value lines = Value::List();
  for (const auto& [level, text] : NewLogLines(s))
    if (level == "debug-output") lines.items.push_back(Value::Text(text));
  return lines;
}

Reply VolumeName(Session& s, const Args& a) {
  auto fn = ZHOST_EXPORT(s.plugin, LocalVolumeToUniVolume);
  std::string name = a[0];
  unicode* out = nullptr;
  Reply r = Status(fn(name.data(), &out));
  std::string text = TakeUnicode(out);
  if (*r.status == 0) r.fields.Add("name", Value::Text(text));
  return r;
}

Reply VolumeDn(Session& s, const Args& a) {
  int status = 0;
  auto dn = VolumeDN(s, a[0], &status);
  Reply r = Status(status);
  if (dn) r.fields.Add("dn", Value::Text(*dn));
  return r;
}

Reply MountPoint(Session& s, const Args& a) {
  unicode* value = nullptr;
  Reply r = Status(ZHOST_EXPORT(s.plugin, BuildMountPointValue)(a[0].c_str(), &value));
  std::string text = TakeUnicode(value);
  if (*r.status == 0) r.fields.Add("value", Value::Text(text));
  return r;
}

Reply VolumeCreate(Session& s, const Args& a) {
  ServerDN();  // refused without the server's entry
  // A directory server takes no empty value for the volume's name: refused here
  // alike whatever the directory's source.
  if (a[0].empty())
    throw UsageError("volume-create: an empty volume name is refused, as the server refuses it");
  Reply r = Status(ZHOST_EXPORT(s.plugin, CreateVolumeObject)(a[0].c_str(), a[1].c_str()));
  r.fields.Add("debug_output", DebugOutput(s));
  int status = 0;
  AddObject(r, VolumeDN(s, a[0], &status));
  return r;
}

Reply VolumeDelete(Session& s, const Args& a) {
  ServerDN();  // refused without the server's entry
  Reply r = Status(ZHOST_EXPORT(s.plugin, DeleteVolumeObject)(a[0].c_str()));
  int status = 0;
  AddObject(r, VolumeDN(s, a[0], &status));
  return r;
}

// By default the verification runs on this thread, through the thread body the
// library exports, so that its outcome is there when the command ends;
// --schedule starts it on its own thread as the file server does and waits for it.
Reply VolumeVerify(Session& s, const Args& a) {
  ServerDN();  // refused without the server's entry
  bool schedule = a.Has("--schedule");
  if (a[0].size() > 255 || a[1].size() > 4095)
    throw UsageError("a volume name holds at most 255 bytes and a mount path 4095");
  Reply r;
  if (schedule) {
    simhost::WaitForTasks();
    size_t ends = simhost::CountCalls("DSAClientEnd"),
           starts = simhost::CountCalls("DSAClientStart");
    r.status = ZHOST_EXPORT(s.plugin, ScheduleVerifyVolumeObject)(a[0].c_str(), a[1].c_str());
    // The thread's last host call is the end of its scope, when it opened one.
    if (*r.status == 0 && simhost::WaitForCalls("DSAClientStart", starts + 1, 5000))
      simhost::WaitForCalls("DSAClientEnd", ends + 1, 5000);
  } else {
    auto body = ZHOST_EXPORT(s.plugin, VerifyMountPointAttribute);
    auto* request = static_cast<zarv::volumes::VerifyVolumeRequest*>(
        std::calloc(1, sizeof(zarv::volumes::VerifyVolumeRequest)));
    if (request == nullptr) throw std::bad_alloc();
    std::memcpy(request->volumeName, a[0].c_str(), a[0].size() + 1);
    std::memcpy(request->mountPath, a[1].c_str(), a[1].size() + 1);
    body(request);  // takes the request and frees it
  }
  r.fields.Add("debug_output", DebugOutput(s));
  int status = 0;
  AddObject(r, VolumeDN(s, a[0], &status));
  return r;
}

Reply ConfGet(Session& s, const Args& a) {
  ServerDN();  // refused without the server's entry
  char value[1024] = {};
  Reply r =
      Status(ZHOST_EXPORT(s.plugin, readZarvVolumeConfValues)(a[0].c_str(), a[1].c_str(), value));
  r.fields.Add("value", Value::Text(std::string(value, strnlen(value, sizeof value - 1))));
  return r;
}

Reply ConfSet(Session& s, const Args& a) {
  ServerDN();  // refused without the server's entry
  return Status(
      ZHOST_EXPORT(s.plugin, updateZarvVolumeConfValues)(a[0].c_str(), a[1].c_str(), a[2].c_str()));
}

Reply ConfDelete(Session& s, const Args& a) {
  ServerDN();  // refused without the server's entry
  return Status(ZHOST_EXPORT(s.plugin, deleteZarvVolumeConfValues)(a[0].c_str(), a[1].c_str()));
}

// The storage service's table, with what the host holds for each volume's object.
Reply Volumes(Session& s, const Args&) {
  Value list = Value::List();
  for (const VolumeFact& v : s.directory.volumes) {
    Value rec = Value::Record();
    rec.Add("name", Value::Text(v.name));
    rec.Add("mount_path", Value::Text(v.mountPath));
    rec.Add("dn", Value::Text(v.dn));
    std::optional<uint32_t> id = simhost::FindEntry(v.dn);
    rec.Add("object_exists", Value::Bool(id.has_value()));
    if (id) {
      Value settings = Value::List();
      for (const std::string& x : simhost::StringValues(*id, "ZarvVolumeConfValues"))
        settings.items.push_back(Value::Text(x));
      rec.Add("settings", settings);
    }
    list.items.push_back(rec);
  }
  Reply r;
  r.fields.Add("volumes", list);
  return r;
}

}  // namespace

void AddVolumeCommands(std::vector<Command>& t) {
  t.push_back({"volumes", "", "the storage service's volume table and each volume's settings", 0, 0,
               Volumes});
  t.push_back({"volume-name", "VOLUME",
               "LocalVolumeToUniVolume: the volume's name in the directory", 1, 1, VolumeName});
  t.push_back(
      {"volume-dn", "VOLUME", "VolumeNameToDN: the name of the volume's object", 1, 1, VolumeDn});
  t.push_back({"mount-point", "PATH", "BuildMountPointValue: file-system label and path", 1, 1,
               MountPoint});
  t.push_back({"volume-create", "VOLUME MOUNT-PATH", "CreateVolumeObject", 2, 2, VolumeCreate});
  t.push_back({"volume-delete", "VOLUME", "DeleteVolumeObject", 1, 1, VolumeDelete});
  t.push_back({"volume-verify",
               "VOLUME MOUNT-PATH",
               "verify (and rewrite) the mount point; --schedule: on its own thread",
               2,
               2,
               VolumeVerify,
               {{"--schedule"}}});
  t.push_back(
      {"conf-get", "VOLUME KEY", "readZarvVolumeConfValues: a volume setting", 2, 2, ConfGet});
  t.push_back({"conf-set", "VOLUME KEY VALUE", "updateZarvVolumeConfValues: replace a setting", 3,
               3, ConfSet});
  t.push_back({"conf-delete", "VOLUME KEY", "deleteZarvVolumeConfValues: remove a setting", 2, 2,
               ConfDelete});
}

}  // namespace zhost
