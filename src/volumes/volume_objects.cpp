// Volume objects: creation with the mount point, deletion, and the verification thread that
// keeps the mount point up to date.
#include <pthread.h>

#include <cstring>

#include "host/host.h"
#include "host/namebase.h"
#include "volumes/guards.h"
#include "volumes/volumes.h"

namespace zarv::volumes {

namespace {

constexpr UniText kVolumeClass(u"Volume");
constexpr UniText kHostResourceName(u"Host Resource Name");
constexpr UniText kHostServer(u"Host Server");
constexpr UniText kMountPointAttr(u"linuxZarvMountPoint");

constexpr size_t kVerifyStackBytes = 262144;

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

int StartScope(THREADDATA* threadData) {
  return DSAClientStart(1, CTDSConnID(), CTDSTaskID(), 0, threadData);
}

}  // namespace

int ServerDistName(unicode* serverDN) {
  const NameBaseReadLock lock;
  if (lock.Status() != 0) return lock.Status();
  return BuildDistName(CTServerID(), static_cast<int>(kDNBytes), serverDN);
}

}  // namespace zarv::volumes

using namespace zarv::volumes;

namespace {

// What creation and verification start with, in this order, stopping at the
// first failure: the context, the server's DN, the Unicode volume name and the
// mount-point value.
int Prepare(AgentContext& context, unicode* serverDN, const char* volumeName, const char* mountPath,
            HeapPtr<unicode>& uniVolume, HeapPtr<unicode>& mountValue) {
  int status = CreateAgentContext(&context.handle);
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

}  // namespace

extern "C" int CreateVolumeObject(const char* volumeName, const char* mountPath) {
  THREADDATA threadData;
  int status = StartScope(&threadData);
  if (status != 0) return status;
  // Released in reverse order: the blocks, the context, then the scope with the status.
  ClientScope scope(status);
  AgentContext context(AgentContext::Free::kAlways);
  HeapPtr<AttributeChange> changes;
  HeapPtr<unicode> uniVolume;
  HeapPtr<unicode> mountValue;

  unicode serverDN[kDNUnits];
  status = Prepare(context, serverDN, volumeName, mountPath, uniVolume, mountValue);
  if (status != 0) return status;
  changes = Allocate<AttributeChange>(3 * sizeof(AttributeChange));
  if (!changes) return status = ERR_OUT_OF_MEMORY;
  unicode container[kDNUnits];
  unicode name[kDNUnits];  // the server's leftmost name, then the object's relative name
  status = SplitDN(serverDN, 0, container, name);
  if (status != 0) return status;
  status = DCResolveName(context.handle, 4, container);
  if (status != 0) return status;
  status = DCAuthenticateConnection(context.handle);
  if (status != 0) return status;
  // An object whose full name would not fit a DN buffer could not be reached
  // again, so it is not created.
  status = MakeRelativeName(name, uniVolume.get(), container);
  if (status != 0) return status;

  AttributeChange* array = changes.get();
  array[0] = Change(ADD_ATTRIBUTE, 20, utnObjectClass, kVolumeClass.units);
  array[1] = Change(ADD_ATTRIBUTE, 3, kHostResourceName.units, uniVolume.get());
  array[2] = Change(ADD_ATTRIBUTE, 1, kHostServer.units, serverDN);
  status = DCCreateEntry(context.handle, name, 3, array);
  if (status != 0) {
    Rix_DebugOutput("unable to create volume object, error %d\n", status);
    return status;
  }

  array[0] = Change(ADD_ATTRIBUTE, 3, kMountPointAttr.units, mountValue.get());
  unicode fullDN[kDNUnits];
  const unicode dot[] = {'.', 0};
  DSunicpy(fullDN, dot);  // fits: MakeRelativeName checked the whole length
  DSunicat(fullDN, name);
  DSunicat(fullDN, container);
  status = DCResolveName(context.handle, 4, fullDN);
  if (status == 0) status = DCModifyEntry(context.handle, 1, array);
  if (status != 0)
    Rix_DebugOutput(
        "unable to add mount point attribute to volume object during volume object creation, "
        "error %d\n",
        status);
  return status;
}

extern "C" int DeleteVolumeObject(const char* volumeName) {
  THREADDATA threadData;
  int status = StartScope(&threadData);
  if (status != 0) return status;
  ClientScope scope(status);
  AgentContext context(AgentContext::Free::kAlways);

  status = CreateAgentContext(&context.handle);
  if (status != 0) return status;
  unicode serverDN[kDNUnits];
  status = ServerDistName(serverDN);
  if (status != 0) return status;
  unicode volumeDN[kDNUnits];
  status = VolumeNameToDN(const_cast<char*>(volumeName), serverDN, volumeDN);
  if (status != 0) return status;
  status = DCResolveName(context.handle, 4, volumeDN);
  if (status != 0) return status;
  status = DCAuthenticateConnection(context.handle);
  if (status != 0) return status;
  return status = DCRemoveEntry(context.handle);
}

extern "C" int ScheduleVerifyVolumeObject(const char* volumeName, const char* mountPath) {
  // Names that do not fit the request's fields are refused before anything starts.
  const size_t nameLength = std::strlen(volumeName);
  const size_t pathLength = std::strlen(mountPath);
  if (nameLength >= sizeof(VerifyVolumeRequest::volumeName) ||
      pathLength >= sizeof(VerifyVolumeRequest::mountPath))
    return ERR_INVALID_REQUEST;
  HeapPtr<VerifyVolumeRequest> request = Allocate<VerifyVolumeRequest>(sizeof(VerifyVolumeRequest));
  if (!request) return ERR_OUT_OF_MEMORY;
  std::memcpy(request->volumeName, volumeName, nameLength + 1);
  std::memcpy(request->mountPath, mountPath, pathLength + 1);

  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) return rc;
  rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, kVerifyStackBytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, VerifyMountPointAttribute, request.get());
  // From a successful create on, the block is the thread's.
  if (rc == 0) request.release();
  pthread_attr_destroy(&attr);
  return rc;
}

void* VerifyMountPointAttribute(void* arg) {
  if (arg == nullptr) return nullptr;
  HeapPtr<VerifyVolumeRequest> owned(static_cast<VerifyVolumeRequest*>(arg));
  owned->volumeName[sizeof owned->volumeName - 1] = 0;
  owned->mountPath[sizeof owned->mountPath - 1] = 0;
  THREADDATA threadData;
  int status = StartScope(&threadData);
  if (status != 0) return nullptr;
  // Released in reverse order: the blocks and the request, the context, then the scope.
  ClientScope scope(status);
  AgentContext context(AgentContext::Free::kAlways);
  HeapPtr<VerifyVolumeRequest> request = std::move(owned);
  HeapPtr<unicode> uniVolume;
  HeapPtr<unicode> newValue;

  unicode serverDN[kDNUnits];
  status = Prepare(context, serverDN, request->volumeName, request->mountPath, uniVolume, newValue);
  if (status != 0) return nullptr;
  AttributeChange records[2] = {
      Change(CLEAR_ATTRIBUTE, 3, kMountPointAttr.units, nullptr),
      Change(ADD_ATTRIBUTE, 3, kMountPointAttr.units, newValue.get()),
  };
  unicode container[kDNUnits];
  unicode leftmost[kDNUnits];
  status = SplitDN(serverDN, 0, container, leftmost);
  if (status != 0) return nullptr;
  unicode volumeDN[kDNUnits];
  status = AssembleVolumeDN(leftmost, uniVolume.get(), container, volumeDN);
  if (status != 0) return nullptr;
  status = DCResolveName(context.handle, 4, volumeDN);
  if (status != 0) return nullptr;
  status = DCAuthenticateConnection(context.handle);
  if (status != 0) return nullptr;

  int match = 0;
  status = DCCompareAttribute(context.handle, kMountPointAttr.units, 3, records[1].valueLength,
                              newValue.get(), &match);
  if (status != 0) return nullptr;
  if (match != 0) {
    Rix_DebugOutput("volume %s has matching attribute", request->volumeName);
    return nullptr;
  }
  // One modification: every old value goes, the new one comes.
  status = DCModifyEntry(context.handle, 2, records);
  if (status != 0)
    Rix_DebugOutput("unable to add mount point attribute to volume %s object, error %d",
                    request->mountPath, status);
  return nullptr;
}
