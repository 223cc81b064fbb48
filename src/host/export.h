// Export macro of libzarvns.so: everything else in the library has hidden visibility.
#pragma once

#if defined(ZARV_BUILDING_LIBRARY)
#define ZARV_EXPORT __attribute__((visibility("default")))
#else
#define ZARV_EXPORT
#endif
