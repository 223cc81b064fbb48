// Per-volume settings "key=value": read, delete and update one setting in the volume object's
// multi-valued ZarvVolumeConfValues attribute, reached through the storage service's record.
#include <strings.h>

#include <cstring>

#include "host/agent_context.h"
#include "host/heap_block.h"
#include "host/host.h"
#include "host/scope.h"
#include "host/unicode_text.h"
#include "zarvns.h"

namespace {

using zarv::AgentContext;
using zarv::UniText;

constexpr UniText kConfValuesAttr(u"ZarvVolumeConfValues");
const unicode* const kConfValuesNames[4] = {kConfValuesAttr.units, nullptr, nullptr, nullptr};

// The one attribute the read asks for.
const ReadSelection confValuesReadSelection = {0, kConfValuesNames, {0, 0}};

constexpr char kRead[] = "readZarvVolumeConfValues";
constexpr char kDelete[] = "deleteZarvVolumeConfValues";
constexpr char kUpdate[] = "updateZarvVolumeConfValues";

// A setting in UTF-8 holds at most 512 bytes; every working buffer has room for
// that and the terminator (in Unicode: 512 units and the terminator).
constexpr size_t kSettingBytes = 513;
constexpr uint64_t kMaxSetting = kSettingBytes - 1;
constexpr uint32_t kReadBufferBytes = 2048;

bool IsAdminVolume(const char* volumeName) {
  return strncasecmp(volumeName, "_ADMIN", 6) == 0;
}

// The settings' contexts are freed only when the host set their handle.
constexpr AgentContext::FreeRule kFreeRule = AgentContext::FreeRule::kIfSet;

// Finds the volume object's entry ID through the storage service. Returns 0;
// STATUS_UNKNOWN_VOLUME when the storage service does not know the volume;
// otherwise the failing status. Each failure writes its line.
int FindVolume(const char* who, const char* volumeName, uint32_t* entryID) {
  broxVolumeInfo_s info;
  std::memset(&info, 0, sizeof info);
  if (getAllBroxVolumeInfo(volumeName, &info) != 0) {
    ZarvServLog::error("%s: GUID for volume %s could not be found", who, volumeName);
    return STATUS_UNKNOWN_VOLUME;
  }
  info.volumeDN[sizeof info.volumeDN - 1] = 0;
  setupDN(info.volumeDN);
  int status = broxMapDNToID(1, info.volumeDN, entryID);
  if (status != 0) {
    ZarvServLog::error("%s: Invalid volume DN %s. rc=%d", who, info.volumeDN, status);
    return status;
  }
  return 0;
}

// Finds the volume object (FindVolume), opens the DSA client scope on the host's
// own connection and task, runs body(entryID) in it and ends the scope with
// body's status, whose own result is not used. Returns body's status, or the
// status of the step that failed before it (each writes its line).
template <typename Body>
int InVolumeScope(const char* who, const char* volumeName, Body&& body) {
  uint32_t entryID = 0;
  int status = FindVolume(who, volumeName, &entryID);
  if (status != 0) return status;
  zarv::HostScope scope(1);
  if (!scope.Started()) {
    ZarvServLog::error("%s: DSA client start failed", who);
    return scope.StartStatus();
  }
  status = body(entryID);
  scope.End(status);
  return status;
}

// Points a new context at the volume object for a change and authenticates it.
int ContextForChange(const char* who, AgentContext& context, uint32_t entryID) {
  int status = context.Create();
  if (status == 0) status = GlobalResolveEntry(context.Handle(), 4, entryID);
  if (status != 0) {
    ZarvServLog::error("%s: Context creation failed. rc=%d", who, status);
    return status;
  }
  status = DCAuthenticateConnection(context.Handle());
  if (status != 0)
    ZarvServLog::error("%s: Connection could not be authenticated. rc=%d", who, status);
  return status;
}

// Writes "key=value" when it has at most 512 bytes; false (nothing written) otherwise.
bool ComposeSetting(char (&setting)[kSettingBytes], const char* key, const char* value) {
  const uint64_t keyLength = std::strlen(key);
  const uint64_t valueLength = std::strlen(value);
  if (keyLength + 1 + valueLength > kMaxSetting) return false;
  std::memcpy(setting, key, keyLength);
  setting[keyLength] = '=';
  std::memcpy(setting + keyLength + 1, value, valueLength + 1);
  return true;
}

// One change of the settings attribute that carries a Unicode setting.
AttributeChange SettingChange(int32_t operation, const unicode* uniSetting) {
  AttributeChange change{};
  change.operation = operation;
  change.syntax = 3;
  change.attrName = kConfValuesAttr.units;
  change.valueLength = static_cast<uint32_t>(DSunisize(uniSetting));
  change.value = uniSetting;
  return change;
}

// Whether a stored Unicode value is a setting the working buffers hold: its
// UTF-8 form has at most 512 bytes. Only the value itself is read, never the
// host's record fields, and at most 513 units of it: every unit gives one
// UTF-8 byte at least, so a value still running by then is too long.
bool FitsSetting(const unicode* value) {
  uint64_t bytes = 0;
  for (uint64_t i = 0; i < kSettingBytes; ++i) {
    const unicode c = value[i];
    if (c == 0) return true;
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (c >= 0xD800 && c < 0xDC00 && value[i + 1] >= 0xDC00 && value[i + 1] < 0xE000) {
      // value[i + 1] exists: value[i] is not the terminator.
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
    if (bytes > kMaxSetting) return false;
  }
  return false;
}

// A returned value as UTF-8 into a working buffer. A value whose UTF-8 form
// would not fit the buffer is skipped: no setting written by the update is
// that long, and the settings after it can still be found.
bool StoredSetting(const AttributeChange& record, char (&utf8)[kSettingBytes]) {
  if (record.value == nullptr) return false;
  const auto* value = static_cast<const unicode*>(record.value);
  if (!FitsSetting(value)) return false;
  return ConvertUnicodeToUTF8String(value, utf8) == 0;
}

// Adds a setting back to the entry the context points at; the result is not used.
// The volume then stays without it: that is logged under `who`, and the update's
// own status is still the one returned.
void RestoreSetting(const char* who, const char* volumeName, int context, const char* setting) {
  if (setting[0] == 0) return;
  unicode uniSetting[kSettingBytes];
  int status = ConvertUTF8ToUnicodeString(setting, uniSetting);
  if (status == 0) {
    AttributeChange change = SettingChange(ADD_VALUE, uniSetting);
    status = DCModifyEntry(context, 1, &change);
  }
  if (status != 0)
    ZarvServLog::error("%s: Unable to restore configuration %s to volume %s error %d\n", who,
                       setting, volumeName, status);
}

// The steps the delete and the update share once they know their setting:
// reach the volume object through the storage service in a scope of their own,
// then remove or add the setting in one modification, writing the lines under
// `who`. When the addition fails, `restore` (if not empty) is added back.
int ChangeInScope(const char* who, const char* volumeName, uint32_t entryID, int32_t operation,
                  const char* setting, const char* restore) {
  AgentContext context(kFreeRule);
  zarv::HeapBlock<AttributeChange> record =
      zarv::AllocateBlock<AttributeChange>(sizeof(AttributeChange));
  if (!record) return ERR_OUT_OF_MEMORY;
  int status = ContextForChange(who, context, entryID);
  if (status != 0) return status;

  unicode uniSetting[kSettingBytes];
  status = ConvertUTF8ToUnicodeString(setting, uniSetting);
  if (status == 0) {
    *record = SettingChange(operation, uniSetting);
    status = DCModifyEntry(context.Handle(), 1, record.get());
  }
  if (status != 0 && operation == REMOVE_VALUE)
    ZarvServLog::error("%s: Unable to delete configuration %s from volume %s error %d\n", who,
                       setting, volumeName, status);
  if (status != 0 && operation == ADD_VALUE) {
    ZarvServLog::error("%s: Unable to add configuration %s to volume %s error %d\n", who, setting,
                       volumeName, status);
    RestoreSetting(who, volumeName, context.Handle(), restore);
  }
  return status;
}

int ChangeSetting(const char* who, const char* volumeName, int32_t operation, const char* setting,
                  const char* restore) {
  return InVolumeScope(who, volumeName, [&](uint32_t entryID) {
    return ChangeInScope(who, volumeName, entryID, operation, setting, restore);
  });
}

// The delete, writing its lines under `who`. On success `removed` holds the
// setting that was taken away (empty when none was).
int DeleteSetting(const char* who, const char* volumeName, const char* key,
                  char (&removed)[kSettingBytes]) {
  removed[0] = 0;
  char value[kSettingBytes];
  if (readZarvVolumeConfValues(volumeName, key, value) != 0) return STATUS_SETTING_REFUSED;
  if (value[0] == 0) {
    ZarvServLog::info("%s: configuration %s could not be found for %s", who, volumeName, key);
    return 0;
  }
  // The read matched a stored setting of at most 512 bytes that is exactly this.
  char setting[kSettingBytes];
  if (!ComposeSetting(setting, key, value)) return STATUS_SETTING_REFUSED;
  int status = ChangeSetting(who, volumeName, REMOVE_VALUE, setting, "");
  if (status == 0) std::memcpy(removed, setting, sizeof setting);
  return status;
}

// The read inside the scope: the value of the first setting of key into value.
int ReadInScope(const char* volumeName, uint32_t entryID, const char* key, char* value) {
  AgentContext context(kFreeRule);
  int status = context.Create();
  if (status == 0) status = GlobalResolveEntry(context.Handle(), 2, entryID);
  if (status != 0) {
    ZarvServLog::error("%s: Context creation for %s failed. rc=%d", kRead, volumeName, status);
    return status;
  }
  status = DCAuthenticateConnection(context.Handle());
  if (status != 0) {
    ZarvServLog::error("%s: Connection could not be authenticated. rc=%d", kRead, status);
    return status;
  }
  alignas(AttributeChange) unsigned char buffer[kReadBufferBytes];
  uint32_t count = 0;
  status = DCReadToBuffer(context.Handle(), &confValuesReadSelection, 1, kReadBufferBytes,
                          kReadBufferBytes, buffer, &count);
  if (status != 0) {
    ZarvServLog::info("%s: Unable to read Zarv configuration from volume %s error %d", kRead,
                      volumeName, status);
    return 0;
  }
  // The records stay in the buffer once the context is gone.
  context.Free();
  if (count == 0) {
    ZarvServLog::info("%s: No Zarv configuration to read from volume %s", kRead, volumeName);
    return status;
  }

  const size_t keyLength = std::strlen(key);
  const uint64_t records = count < kReadBufferBytes / sizeof(AttributeChange)
                               ? count
                               : kReadBufferBytes / sizeof(AttributeChange);
  for (uint64_t i = 0; i < records; ++i) {
    AttributeChange record;
    std::memcpy(&record, buffer + i * sizeof record, sizeof record);
    char setting[kSettingBytes];
    if (!StoredSetting(record, setting)) continue;
    // A match is the key followed directly by "="; the setting has at most 512
    // bytes, so its value fits the caller's 513 bytes.
    if (std::strncmp(setting, key, keyLength) == 0 && setting[keyLength] == '=') {
      std::memcpy(value, setting + keyLength + 1, std::strlen(setting + keyLength + 1) + 1);
      ZarvServLog::info("%s: configuration %s found for %s", kRead, volumeName, setting);
      return status;
    }
  }
  ZarvServLog::info("%s: configuration %s could not be found for %s", kRead, volumeName, key);
  return status;
}

}  // namespace

extern "C" int readZarvVolumeConfValues(const char* volumeName, const char* key, char* value) {
  value[0] = 0;
  if (IsAdminVolume(volumeName)) return STATUS_SETTING_REFUSED;
  return InVolumeScope(kRead, volumeName, [&](uint32_t entryID) {
    return ReadInScope(volumeName, entryID, key, value);
  });
}

extern "C" int deleteZarvVolumeConfValues(const char* volumeName, const char* key) {
  char removed[kSettingBytes];
  return DeleteSetting(kDelete, volumeName, key, removed);
}

extern "C" int updateZarvVolumeConfValues(const char* volumeName, const char* key,
                                          const char* value) {
  char setting[kSettingBytes];
  if (!ComposeSetting(setting, key, value)) {
    ZarvServLog::error("%s: Large Zarv volume configuration value for %s", kUpdate, volumeName);
    return STATUS_SETTING_REFUSED;
  }
  char removed[kSettingBytes];
  if (DeleteSetting(kDelete, volumeName, key, removed) != 0) return STATUS_SETTING_REFUSED;
  // A failed update leaves the volume as it was: the removed setting goes back.
  return ChangeSetting(kUpdate, volumeName, ADD_VALUE, setting, removed);
}
