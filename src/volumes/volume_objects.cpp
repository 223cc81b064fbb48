// Volume objects: creation with the mount point, deletion, and the verification thread that
// keeps the mount point up to date.
#include "volumes/volume_objects.h"

#include <cstring>
#include <utility>

#include "host/agent_context.h"
#include "host/heap_block.h"
#include "host/host.h"
#include "host/namebase.h"
#include "host/scope.h"
#include "host/unicode_text.h"
#include "volumes/platform.h"
#include "volumes/volume_names.h"

using zarv::AgentContext;
using zarv::AllocateBlock;
using zarv::HeapBlock;
using zarv::UniText;

namespace zarv::volumes {

int ServerDistName(unicode* serverDN) {
  const NameBaseReadLock lock;
  if (lock.Status() != 0) return lock.Status();
  return BuildDistName(CTServerID(), static_cast<int>(kDNBytes), serverDN);
}

}  // namespace zarv::volumes

using namespace zarv::volumes;

namespace {

constexpr UniText kVolumeClass(u"Volume");
constexpr UniText kHostResourceName(u"Host Resource Name");
constexpr UniText kHostServer(u"Host Server");
constexpr UniText kMountPointAttr(u"linuxZarvMountPoint");

constexpr size_t kVerifyStackBytes = 262144;
// The scope every volume object operation runs in, on the host's own connection and task.
constexpr int kScopeMode = 1;
// DCResolveName's flags for the names of volume objects and their container.
constexpr int kResolveFlags = 4;

// The contexts of the object functions are freed whatever happened once the scope is open, with
// the handle as it stands.
constexpr AgentContext::FreeRule kFreeRule = AgentContext::FreeRule::kAlways;

AttributeChange Change(int32_t operation, int32_t syntax, const unicode* attr,
                       const unicode* value) {
  AttributeChange change{};
  change.operation = operation;
  change.syntax = syntax;
  change.attrName = attr;
  change.valueLength = value != nullptr ? static_cast<uint32_t>(DSunisize(value)) : 0;
  change.value = value;
  return change;
}

// Runs body() in a scope on the host's own connection and task and ends the scope with body()'s
// status; the end's own result is not used. Returns body()'s status, or DSAClientStart's when
// the scope does not open (body() does not run then).
template <typename Body>
int InScope(Body&& body) {
  zarv::HostScope scope(kScopeMode);
  if (!scope.Started()) return scope.StartStatus();
  const int status = body();
  scope.End(status);
  return status;
}

// What creation and verification start with, in this order, stopping at the
// first failure: the context, the server's DN, the Unicode volume name and the
// mount-point value.
int Prepare(AgentContext& context, unicode* serverDN, const char* volumeName, const char* mountPath,
            HeapBlock<unicode>& uniVolume, HeapBlock<unicode>& mountValue) {
  int status = context.Create();
  if (status != 0) return status;
  status = ServerDistName(serverDN);
  if (status != 0) return status;
  unicode* raw = nullptr;
  status = LocalVolumeToUniVolume(const_cast<char*>(volumeName), &raw);
  uniVolume.reset(raw);
  if (status != 0) return status;
  raw = nullptr;
  status = BuildMountPointValue(mountPath, &raw);
  mountValue.reset(raw);
  return status;
}

// Creation inside the scope. The blocks go first, then the context, as the body returns.
int CreateObject(const char* volumeName, const char* mountPath) {
  AgentContext context(kFreeRule);
  HeapBlock<AttributeChange> changes;
  HeapBlock<unicode> uniVolume;
  HeapBlock<unicode> mountValue;

  unicode serverDN[kDNUnits];
  int status = Prepare(context, serverDN, volumeName, mountPath, uniVolume, mountValue);
  if (status != 0) return status;
  changes = AllocateBlock<AttributeChange>(3 * sizeof(AttributeChange));
  if (!changes) return ERR_OUT_OF_MEMORY;
  unicode container[kDNUnits];
  unicode leftmost[kDNUnits];
  status = SplitDN(serverDN, 0, container, leftmost);
  if (status != 0) return status;
  status = DCResolveName(context.Handle(), kResolveFlags, container);
  if (status != 0) return status;
  status = DCAuthenticateConnection(context.Handle());
  if (status != 0) return status;
  // An object whose full name would not fit a DN buffer could not be reached
  // again, so it is not created.
  unicode relativeName[kDNUnits];
  unicode fullDN[kDNUnits];
  status = VolumeObjectNames(leftmost, uniVolume.get(), container, relativeName, fullDN);
  if (status != 0) return status;

  AttributeChange* array = changes.get();
  array[0] = Change(ADD_ATTRIBUTE, 20, utnObjectClass, kVolumeClass.units);
  array[1] = Change(ADD_ATTRIBUTE, 3, kHostResourceName.units, uniVolume.get());
  array[2] = Change(ADD_ATTRIBUTE, 1, kHostServer.units, serverDN);
  status = DCCreateEntry(context.Handle(), relativeName, 3, array);
  if (status != 0) {
    Rix_DebugOutput("unable to create volume object, error %d\n", status);
    return status;
  }

  array[0] = Change(ADD_ATTRIBUTE, 3, kMountPointAttr.units, mountValue.get());
  status = DCResolveName(context.Handle(), kResolveFlags, fullDN);
  if (status == 0) status = DCModifyEntry(context.Handle(), 1, array);
  if (status != 0)
    Rix_DebugOutput(
        "unable to add mount point attribute to volume object during volume object creation, "
        "error %d\n",
        status);
  return status;
}

// Deletion inside the scope.
int DeleteObject(const char* volumeName) {
  AgentContext context(kFreeRule);
  int status = context.Create();
  if (status != 0) return status;
  unicode serverDN[kDNUnits];
  status = ServerDistName(serverDN);
  if (status != 0) return status;
  unicode volumeDN[kDNUnits];
  status = VolumeNameToDN(const_cast<char*>(volumeName), serverDN, volumeDN);
  if (status != 0) return status;
  status = DCResolveName(context.Handle(), kResolveFlags, volumeDN);
  if (status != 0) return status;
  status = DCAuthenticateConnection(context.Handle());
  if (status != 0) return status;
  return DCRemoveEntry(context.Handle());
}

// Verification inside the scope; takes the request over from owned. The blocks and the request
// go first, then the context, as the body returns.
int VerifyObject(HeapBlock<VerifyVolumeRequest>& owned) {
  AgentContext context(kFreeRule);
  HeapBlock<VerifyVolumeRequest> request = std::move(owned);
  HeapBlock<unicode> uniVolume;
  HeapBlock<unicode> newValue;

  unicode serverDN[kDNUnits];
  int status =
      Prepare(context, serverDN, request->volumeName, request->mountPath, uniVolume, newValue);
  if (status != 0) return status;
  AttributeChange records[2] = {
      Change(CLEAR_ATTRIBUTE, 3, kMountPointAttr.units, nullptr),
      Change(ADD_ATTRIBUTE, 3, kMountPointAttr.units, newValue.get()),
  };
  unicode volumeDN[kDNUnits];
  status = ServerVolumeDN(serverDN, uniVolume.get(), volumeDN);
  if (status != 0) return status;
  status = DCResolveName(context.Handle(), kResolveFlags, volumeDN);
  if (status != 0) return status;
  status = DCAuthenticateConnection(context.Handle());
  if (status != 0) return status;

  int match = 0;
  status = DCCompareAttribute(context.Handle(), kMountPointAttr.units, 3, records[1].valueLength,
                              newValue.get(), &match);
  if (status != 0) return status;
  if (match != 0) {
    Rix_DebugOutput("volume %s has matching attribute", request->volumeName);
    return status;
  }
  // One modification: every old value goes, the new one comes.
  status = DCModifyEntry(context.Handle(), 2, records);
  if (status != 0)
    Rix_DebugOutput("unable to add mount point attribute to volume %s object, error %d",
                    request->mountPath, status);
  return status;
}

}  // namespace

extern "C" int CreateVolumeObject(const char* volumeName, const char* mountPath) {
  return InScope([&] { return CreateObject(volumeName, mountPath); });
}

extern "C" int DeleteVolumeObject(const char* volumeName) {
  return InScope([&] { return DeleteObject(volumeName); });
}

extern "C" int ScheduleVerifyVolumeObject(const char* volumeName, const char* mountPath) {
  // Names that do not fit the request's fields are refused before anything starts.
  const size_t nameLength = std::strlen(volumeName);
  const size_t pathLength = std::strlen(mountPath);
  if (nameLength >= sizeof(VerifyVolumeRequest::volumeName) ||
      pathLength >= sizeof(VerifyVolumeRequest::mountPath))
    return ERR_INVALID_REQUEST;
  HeapBlock<VerifyVolumeRequest> request =
      AllocateBlock<VerifyVolumeRequest>(sizeof(VerifyVolumeRequest));
  if (!request) return ERR_OUT_OF_MEMORY;
  std::memcpy(request->volumeName, volumeName, nameLength + 1);
  std::memcpy(request->mountPath, mountPath, pathLength + 1);

  pthread_attr_t attr;
  int rc = ThreadAttrInit(&attr);
  if (rc != 0) return rc;
  rc = ThreadAttrSetDetachState(&attr, PTHREAD_CREATE_DETACHED);
  if (rc == 0) rc = ThreadAttrSetStackSize(&attr, kVerifyStackBytes);
  pthread_t thread;
  if (rc == 0) rc = ThreadCreate(&thread, &attr, VerifyMountPointAttribute, request.get());
  // From a successful create on, the block is the thread's.
  if (rc == 0) request.release();
  ThreadAttrDestroy(&attr);
  return rc;
}

void* VerifyMountPointAttribute(void* arg) {
  if (arg == nullptr) return nullptr;
  HeapBlock<VerifyVolumeRequest> owned(static_cast<VerifyVolumeRequest*>(arg));
  owned->volumeName[sizeof owned->volumeName - 1] = 0;
  owned->mountPath[sizeof owned->mountPath - 1] = 0;
  InScope([&] { return VerifyObject(owned); });
  return nullptr;
}
