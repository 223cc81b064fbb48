// Directory timestamp updates for the file server: a closed stream attribute's value and its
// entry, and the reference time of a local entry.
#include "host/handles.h"
#include "host/host.h"
#include "host/namebase.h"
#include "host/scope.h"
#include "host/transaction.h"
#include "zarvns.h"

namespace {

using zarv::HostScope;
using zarv::NameBaseTransaction;
using zarv::NameBaseWriteLock;

constexpr int kScopeMode = 1;
constexpr int kTimestampKind = 1;        // GetTimeStampsForEntry: the entry's next timestamp
constexpr int kValueModifiedEvent = 5;   // ReportValueEvent
constexpr int kEntryModifiedFlag = 32;   // ModifyEntry
constexpr int kStreamClosedEvent = 112;  // ReportStreamCloseEvent

// Inside the transaction: stamps the value with a new timestamp of the entry, moves the entry's
// modification time (entryTimestamp, read at the transaction's start) forward to it when it is
// later, and reports both changes. The first failing step's status is returned.
int StampValueAndEntry(NBEntryH& entry, NBValueH& value, SchemaH& schema,
                       const TIMESTAMP& entryTimestamp) {
  TIMESTAMP newTimestamp{};
  int status = GetTimeStampsForEntry(kTimestampKind, entry.id(), &newTimestamp);
  if (status == 0 && CompareTimeStamps(&newTimestamp, &entryTimestamp) > 0)
    status = entry.mts(newTimestamp);
  if (status == 0) status = value.mts(newTimestamp);
  if (status == 0) status = schema.use(value.attrID());
  if (status == 0)
    status = ReportValueEvent(kValueModifiedEvent, entry.id(), entry.classID(), &schema,
                              &newTimestamp, 0, nullptr);
  if (status == 0) status = ModifyEntry(kEntryModifiedFlag, entry.id(), 0, nullptr, nullptr);
  return status;
}

}  // namespace

extern "C" {

void UpdateTimestampOnStream(uint32_t entryID, uint32_t attrID) {
  constexpr char kWho[] = "UpdateTimestampOnStream";
  NBValueH value;
  NBEntryH entry;
  HostScope scope(kScopeMode);
  if (!scope.Started()) {
    ZarvServLog::debug("%s: error %d DSAClientStart", kWho, scope.StartStatus());
    return;
  }
  int status;
  TIMESTAMP valueTimestamp{};
  {
    // The update goes on whatever the lock's status.
    NameBaseWriteLock lock;
    status = entry.use(entryID);
    if (status == 0) status = value.findPresentAttr(entry.id(), attrID);
    if (status == 0) {
      NameBaseTransaction transaction;
      status = transaction.BeginStatus();
      if (status == 0) {
        const TIMESTAMP entryTimestamp = entry.mts();
        SchemaH schema;
        status = StampValueAndEntry(entry, value, schema, entryTimestamp);
        // A refused commit undoes the update as an abort does: the same line, and no close
        // report for a change the directory does not hold.
        status = transaction.Finish(status);
        if (status != 0) ZarvServLog::debug("CloseStream update attribute %d.", status);
      }  // the schema handle goes once the transaction has ended
    }
    // Read under the lock; used only once the transaction has committed.
    valueTimestamp = value.mts();
  }
  if (status == 0) ReportStreamCloseEvent(kStreamClosedEvent, entryID, attrID, &valueTimestamp);
  scope.End(status);
  ZarvServLog::debug("%s: entryID=0x%08x attrID=0x%08x error %d", kWho, entryID, attrID, status);
}

void UpdateLocalIDReferenceTimestamp(uint32_t localID) {
  constexpr char kWho[] = "UpdateLocalIDReferenceTimestamp";
  HostScope scope(kScopeMode);
  if (!scope.Started()) {
    ZarvServLog::debug("%s: error %d DSAClientStart", kWho, scope.StartStatus());
    return;
  }
  int status;
  {
    NameBaseWriteLock lock;
    status = UpdateXRefTime(localID);
    ZarvServLog::debug("%s: localID=0x%08x error %d", kWho, localID, status);
  }
  scope.End(status);
}

}  // extern "C"
