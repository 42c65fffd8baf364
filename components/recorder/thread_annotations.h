// Clang's thread-safety attributes (checked with -Wthread-safety); empty
// for other compilers.

#ifndef PQTAL_COMPONENTS_RECORDER_THREAD_ANNOTATIONS_H_
#define PQTAL_COMPONENTS_RECORDER_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define PQREC_GUARDED_BY(x) __attribute__((guarded_by(x)))
#define PQREC_REQUIRES(x) __attribute__((requires_capability(x)))
#else
#define PQREC_GUARDED_BY(x)
#define PQREC_REQUIRES(x)
#endif

#endif  // PQTAL_COMPONENTS_RECORDER_THREAD_ANNOTATIONS_H_
