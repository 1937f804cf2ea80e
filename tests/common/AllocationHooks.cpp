// The C library's allocation functions, replaced for the whole process: each one reports the
// allocation, then leaves the work to glibc's allocator.

#include "AllocationHooks.h"
#include "LibcAllocator.h"

#include <cerrno>
#include <cstdlib>

// C linkage gives these functions the C library's names, so the executable's definitions replace
// glibc's for every caller that resolves to it.
extern "C"
{
    [[gnu::noinline]] void* malloc (size_t size) noexcept
    {
        GLIMMERBOX_NOTE_ALLOCATION();
        return __libc_malloc (size);
    }

    [[gnu::noinline]] void* calloc (size_t count, size_t size) noexcept
    {
        GLIMMERBOX_NOTE_ALLOCATION();
        return __libc_calloc (count, size);
    }

    // Counted for every call, a shrink or a null pointer acting as malloc included.
    [[gnu::noinline]] void* realloc (void* pointer, size_t size) noexcept
    {
        GLIMMERBOX_NOTE_ALLOCATION();
        return __libc_realloc (pointer, size);
    }

    [[gnu::noinline]] void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        GLIMMERBOX_NOTE_ALLOCATION();
        return __libc_memalign (alignment, size);
    }

    [[gnu::noinline]] void* memalign (size_t alignment, size_t size) noexcept
    {
        GLIMMERBOX_NOTE_ALLOCATION();
        return __libc_memalign (alignment, size);
    }

    // A null result from memalign becomes ENOMEM, with *result set to null.
    [[gnu::noinline]] int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        GLIMMERBOX_NOTE_ALLOCATION();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    // Freeing is not counted: only allocations reach allocationMade.
    void free (void* pointer) noexcept { __libc_free (pointer); }
}
