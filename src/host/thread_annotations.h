// Clang thread-safety annotations: which lock guards what, and which functions take, release or
// need it. Checked by clang with -Wthread-safety; they expand to nothing on other compilers.
#pragma once

#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(capability)
#define ZARV_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef ZARV_THREAD_ANNOTATION
#define ZARV_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks ("mutex").
#define ZARV_CAPABILITY(name) ZARV_THREAD_ANNOTATION(capability(name))
// An RAII type that holds a lock for its lifetime.
#define ZARV_SCOPED_CAPABILITY ZARV_THREAD_ANNOTATION(scoped_lockable)

// The data is read and written only while the lock is held.
#define ZARV_GUARDED_BY(lock) ZARV_THREAD_ANNOTATION(guarded_by(lock))
// What the pointer points at is read and written only while the lock is held.
#define ZARV_PT_GUARDED_BY(lock) ZARV_THREAD_ANNOTATION(pt_guarded_by(lock))
// Lock order.
#define ZARV_ACQUIRED_BEFORE(...) ZARV_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ZARV_ACQUIRED_AFTER(...) ZARV_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// The caller must hold the lock (exclusively, or at least shared).
#define ZARV_REQUIRES(...) ZARV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ZARV_REQUIRES_SHARED(...) ZARV_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// The function takes the lock and returns holding it.
#define ZARV_ACQUIRE(...) ZARV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ZARV_ACQUIRE_SHARED(...) ZARV_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
// The function releases a lock the caller held.
#define ZARV_RELEASE(...) ZARV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ZARV_RELEASE_SHARED(...) ZARV_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define ZARV_RELEASE_GENERIC(...) ZARV_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// The function takes the lock when it returns the given value.
#define ZARV_TRY_ACQUIRE(...) ZARV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// The caller must not hold the lock (the function takes it itself, or calls the host).
#define ZARV_EXCLUDES(...) ZARV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function checks at run time that the lock is held.
#define ZARV_ASSERT_CAPABILITY(lock) ZARV_THREAD_ANNOTATION(assert_capability(lock))
// The function returns a reference to the lock.
#define ZARV_RETURN_CAPABILITY(lock) ZARV_THREAD_ANNOTATION(lock_returned(lock))
// The function is not checked; say why beside each use.
#define ZARV_NO_THREAD_SAFETY_ANALYSIS ZARV_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace zarv {

// Stands for a lock whose own type cannot carry the annotation (a POSIX mutex, a host mutex
// handle) in the annotations of what it guards and of its guard. Holds nothing; declare one
// beside the lock.
struct ZARV_CAPABILITY("mutex") LockName {};

}  // namespace zarv

// Annotations on the declarations of exported data, which the library's own code is checked
// against; code outside the library reads the same declarations unchecked.
#if defined(ZARV_BUILDING_LIBRARY)
#define ZARV_LIBRARY_GUARDED_BY(lock) ZARV_GUARDED_BY(lock)
#define ZARV_LIBRARY_PT_GUARDED_BY(lock) ZARV_PT_GUARDED_BY(lock)
#else
#define ZARV_LIBRARY_GUARDED_BY(lock)
#define ZARV_LIBRARY_PT_GUARDED_BY(lock)
#endif
