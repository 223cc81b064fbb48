// Internal pieces of the simulated host's connection table, stream files and events.
#pragma once

namespace simhost::detail {

// Each clears its own part; ResetNameServ calls them all.
void ResetConnections();
void ResetStreams();
void ResetEvents();

}  // namespace simhost::detail
