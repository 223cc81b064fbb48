// The file server's name services: directory look-ups, connection-table pass-throughs, the open
// stream registry and the timestamp updates, each declared by its own header.
#pragma once

#include "nameserv/lookups.h"
#include "nameserv/passthrough.h"
#include "nameserv/stream_registry.h"
#include "nameserv/timestamps.h"
