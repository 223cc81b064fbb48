// How the program ends: its output flushed, and the model left unfreed unless a
// leak checker is to see the whole teardown.
#pragma once

namespace zhost {

// Called once the plug-in has cleaned up and the server is told goodbye:
// flushes every stream, then ends the process at once with `exitStatus`, the
// rest being memory the system takes back (freeing a large model entry by
// entry costs as much as a good part of loading it). Returns, for the caller
// to free everything and return the status, in a build with a sanitizer (its
// leak check runs at exit) or when ZARVNS_HOST_FULL_EXIT is set to anything
// but 0 (for valgrind and other leak checkers).
void EndUnlessFullTeardown(int exitStatus);

}  // namespace zhost
