// The write-through hook's side inside the simulated host (write_through.cpp).
#pragma once

#include "simhost/control_writes.h"
#include "simhost/internal.h"

namespace simhost::detail {

// The entry's image; the caller holds gDirMutex.
EntryImage ImageOf(const Entry& e);
// Hands one change to the hook before the model takes it: 0 lets the caller
// apply it, else the status to return with the model unchanged. Inside a
// transaction the change is kept for its end and 0 returned. The caller holds gDirMutex.
int SendChange(DirectoryChange&& change, bool inTransaction);
// Hands the change of the entry's attributes to the given set to the hook, as
// SendChange does; the entry itself is left as it was. The caller holds gDirMutex.
int SendAttributeChange(Entry& e, decltype(Entry::attrs)& attrs);
// At the end of the calling thread's transaction: the hook's answer for all of
// its changes (0 when there is no hook or nothing changed).
int SendPending();
// At an abort: the transaction's changes are forgotten.
void DropPending();
// Whether the calling thread has a transaction open (scopes.cpp).
bool InTransaction();

}  // namespace simhost::detail
