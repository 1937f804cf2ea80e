// Every replaceable form of operator new and delete, replaced for the whole process. Each new
// reports the allocation itself (so the caller it names is the code that said `new`, not this
// file) and takes the memory straight from glibc's allocator, so it is counted once.

#include "AllocationHooks.h"
#include "LibcAllocator.h"

#include <new>

namespace
{
// A request for 0 bytes takes 1, so each new still returns a distinct non-null pointer.
void* allocateOrNull (std::size_t size) noexcept { return __libc_malloc (size == 0 ? 1 : size); }

// The same for over-aligned types, with align_val_t turned back into its number of bytes.
void* allocateAlignedOrNull (std::size_t size, std::align_val_t alignment) noexcept
{
    return __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size);
}

// The throwing forms turn a null from the allocator into std::bad_alloc; the nothrow forms return
// the null as it is.
void* orThrow (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

// Counted here, then the memory comes from __libc_malloc directly, so the replaced malloc does not
// count the same allocation a second time.
[[gnu::noinline]] void* operator new (std::size_t size)
{
    GLIMMERBOX_NOTE_ALLOCATION();
    return orThrow (allocateOrNull (size));
}
[[gnu::noinline]] void* operator new[] (std::size_t size)
{
    GLIMMERBOX_NOTE_ALLOCATION();
    return orThrow (allocateOrNull (size));
}
// Reports the allocation like the throwing form, but a failure gives null.
[[gnu::noinline]] void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    GLIMMERBOX_NOTE_ALLOCATION();
    return allocateOrNull (size);
}
[[gnu::noinline]] void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    GLIMMERBOX_NOTE_ALLOCATION();
    return allocateOrNull (size);
}
// Aligned forms go through __libc_memalign, whose blocks __libc_free releases like any other.
[[gnu::noinline]] void* operator new (std::size_t size, std::align_val_t a)
{
    GLIMMERBOX_NOTE_ALLOCATION();
    return orThrow (allocateAlignedOrNull (size, a));
}
[[gnu::noinline]] void* operator new[] (std::size_t size, std::align_val_t a)
{
    GLIMMERBOX_NOTE_ALLOCATION();
    return orThrow (allocateAlignedOrNull (size, a));
}
[[gnu::noinline]] void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    GLIMMERBOX_NOTE_ALLOCATION();
    return allocateAlignedOrNull (size, a);
}
[[gnu::noinline]] void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    GLIMMERBOX_NOTE_ALLOCATION();
    return allocateAlignedOrNull (size, a);
}

// Every form of delete hands the pointer to __libc_free, whatever size or alignment it carries,
// since each new above takes its memory from glibc's allocator; deleting is not counted.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }
