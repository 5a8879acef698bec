#include "cli/thread_stacks.h"

#include <cstddef>

#if defined(__linux__)
#include <pthread.h>  // defines __GLIBC__ with glibc
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOVRA_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVRA_SANITIZED 1
#endif

namespace tovra::cli {

void UseSmallThreadStacks() {
#if defined(__GLIBC__) && !defined(TOVRA_SANITIZED)
    constexpr std::size_t kStackBytes = 128 * 1024;
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) {
        return;
    }
    // Failing leaves the default in place: slower, not wrong.
    if (pthread_attr_setstacksize(&attr, kStackBytes) == 0) {
        pthread_setattr_default_np(&attr);
    }
    pthread_attr_destroy(&attr);
#endif
}

}  // namespace tovra::cli
