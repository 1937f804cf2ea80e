#pragma once

// The C library's own allocator, under the names glibc also gives it, for the replacements in
// AllocationHooks.cpp and OperatorNewHooks.cpp to hand the real work to.

#include <cstddef>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

// Each replacement reports its own return address, so it has to stay a call of its own: inlined
// into its caller, the address would be that of the caller's caller.
#define GLIMMERBOX_NOTE_ALLOCATION() glimmerbox_allocation_hooks::allocationMade (__builtin_return_address (0))
