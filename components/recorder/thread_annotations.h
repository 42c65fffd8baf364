// Clang's thread-safety attributes (checked with -Wthread-safety); empty
// for other compilers.

#ifndef PQTAL_COMPONENTS_RECORDER_THREAD_ANNOTATIONS_H_
#define PQTAL_COMPONENTS_RECORDER_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define PQREC_CAPABILITY(x) __attribute__((capability(x)))
#define PQREC_GUARDED_BY(x) __attribute__((guarded_by(x)))
#define PQREC_REQUIRES(x) __attribute__((requires_capability(x)))
#define PQREC_TRY_ACQUIRE(...) __attribute__((try_acquire_capability(__VA_ARGS__)))
#define PQREC_RELEASE(...) __attribute__((release_capability(__VA_ARGS__)))
#else
#define PQREC_CAPABILITY(x)
#define PQREC_GUARDED_BY(x)
#define PQREC_REQUIRES(x)
#define PQREC_TRY_ACQUIRE(...)
#define PQREC_RELEASE(...)
#endif

#endif  // PQTAL_COMPONENTS_RECORDER_THREAD_ANNOTATIONS_H_
