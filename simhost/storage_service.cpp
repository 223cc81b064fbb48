// The storage service's volume-information calls, over a table of the server's volumes.
#include <cctype>
#include <cstring>

#include "simhost/internal.h"

using namespace simhost::detail;

namespace {

std::string UpperAscii(const char* s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A narrow DN in the server's local code page (UTF-8) as Unicode.
std::u16string FromLocal(const char* s) {
  return simhost::U(s);
}

}  // namespace

namespace simhost {

void AddServerVolume(const std::string& volumeName, const std::string& volumeDN) {
  auto lock = LockDir();
  gDir.serverVolumes[UpperAscii(volumeName.c_str())] = volumeDN;
}

void RemoveServerVolume(const std::string& volumeName) {
  auto lock = LockDir();
  gDir.serverVolumes.erase(UpperAscii(volumeName.c_str()));
}

}  // namespace simhost

extern "C" {

// Fills the whole record: zeros, and the volume object's DN at offset 536.
int getAllBroxVolumeInfo(const char* volumeName, broxVolumeInfo_s* info) {
  SIM_HOOK(volumeName, info);
  auto lock = LockDir();
  auto it = gDir.serverVolumes.find(UpperAscii(volumeName));
  if (it == gDir.serverVolumes.end()) return ERR_NO_SUCH_VOLUME;
  std::memset(info, 0, sizeof *info);
  size_t n = std::min(it->second.size(), sizeof info->volumeDN - 1);
  std::memcpy(info->volumeDN, it->second.data(), n);
  return 0;
}

// Prepares a record's DN for broxMapDNToID; the table's DNs need nothing done.
void setupDN(char* dn) {
  SIM_RECORD(dn);
}

int broxMapDNToID(int flag, char* dn, uint32_t* entryID) {
  SIM_HOOK(flag, dn, entryID);
  auto lock = LockDir();
  std::optional<uint32_t> id = ResolveName(FromLocal(dn), false);
  if (!id) return ERR_ENTRY_NOT_FOUND;
  *entryID = *id;
  return 0;
}

}  // extern "C"
