/* What the program's two compilers need to read the same sources: the C++
 * compiler of the host build and the 8086 C compiler of the DOS build. The
 * program is written in what the two share (CONTRIBUTING.md, "The
 * program's language"). */
#ifndef MEMSIFT_MACHINE_PORTABLE_H
#define MEMSIFT_MACHINE_PORTABLE_H

#ifdef __BCC__
/* The 8086 compiler has neither keyword; its own headers drop them too. */
#define const
#define volatile
typedef unsigned char uint8_t;
typedef signed char int8_t;
typedef unsigned short uint16_t;
typedef short int16_t;
typedef unsigned long uint32_t;
typedef long int32_t;
typedef unsigned int size_t;
#else
#include <stddef.h>
#include <stdint.h>
#endif

#ifndef __cplusplus
/* Only ever set from a comparison, so that both compilers read it alike. */
typedef unsigned char bool;
#define true 1
#define false 0
#endif

#ifndef offsetof
#define offsetof(type, member) ((size_t) & ((type*)0)->member)
#endif

#ifndef NULL
#define NULL 0
#endif

/* A function defined in a header: one definition to the linker in C++, a
 * copy per file that uses it in C. */
#ifdef __cplusplus
#define MEMSIFT_HEADER_FUNCTION inline
#else
#define MEMSIFT_HEADER_FUNCTION static
#endif

/* The formatted prints' arguments, checked against their conversions where
 * the compiler has the 8086's sizes (tools/check-8086-calls): there %u takes
 * 16 bits and %lu 32, as the DOS build reads them. */
#ifdef __MSP430__
#define MEMSIFT_PRINTF(formatAt, firstAt) __attribute__((format(printf, formatAt, firstAt)))
#else
#define MEMSIFT_PRINTF(formatAt, firstAt)
#endif

#ifdef __cplusplus
#define MEMSIFT_NORETURN [[noreturn]]
#define MEMSIFT_STATIC_ASSERT(condition, name) static_assert(condition, #name)
#else
#define MEMSIFT_NORETURN
#define MEMSIFT_STATIC_ASSERT(condition, name) typedef char name[(condition) ? 1 : -1]
#endif

#endif
