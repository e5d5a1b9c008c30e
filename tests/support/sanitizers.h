// Whether the tests are built with AddressSanitizer, which reserves far more
// address space than a test's memory limit allows: VELMOX_ASAN is defined.
#ifndef VELMOX_TESTS_SUPPORT_SANITIZERS_H_
#define VELMOX_TESTS_SUPPORT_SANITIZERS_H_

#if defined(__SANITIZE_ADDRESS__)
#define VELMOX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMOX_ASAN 1
#endif
#endif

#endif  // VELMOX_TESTS_SUPPORT_SANITIZERS_H_
