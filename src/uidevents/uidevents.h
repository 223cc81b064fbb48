// The user-management service's UID reports: the request entry, the report queue and the
// background worker, each declared by its own header.
#pragma once

#include "uidevents/mirk_handler.h"
#include "uidevents/uid_queue.h"
#include "uidevents/uid_worker.h"
