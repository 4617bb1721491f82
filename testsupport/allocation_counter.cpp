#include "allocation_counter.h"
#include "sanitizers.h"

#include <cstddef>

namespace zt {
namespace {
thread_local int64_t* t_counter = nullptr;

void noteAllocation() noexcept
{
    if (int64_t* counter = t_counter)
        ++*counter;
}
} // namespace

CountAllocations::CountAllocations() noexcept : previous_(t_counter) { t_counter = &count_; }
CountAllocations::~CountAllocations() { t_counter = previous_; }

} // namespace zt

#if defined(ZT_ADDRESS_SANITIZER) || defined(ZT_THREAD_SANITIZER)
// The sanitizer runtimes call these hooks on every allocation; GCC ships
// the runtime without the header that declares the installer.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {
void onMalloc(const volatile void*, size_t) { zt::noteAllocation(); }
void onFree(const volatile void*) {}
const int g_hooksInstalled = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree);
} // namespace
#else
// Without a sanitizer the executable's malloc stands in front of the C
// library's; operator new reaches it too.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t size)
{
    zt::noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    zt::noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    zt::noteAllocation();
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}
#endif
