#pragma once

// Allocation counting for the tests that prove a processing path never touches the heap.
//
// An executable that links the `glimmerbox_allocation_hooks` objects replaces the C library's
// allocation functions (malloc, calloc, realloc, aligned_alloc, memalign, posix_memalign, free);
// with `glimmerbox_operator_new_hooks` also every replaceable form of operator new and delete.
// Plug-in libraries the executable loads call these too, provided it exports them
// (ENABLE_EXPORTS). Each allocation first calls `allocationMade`, which the executable defines
// with its own counting; the memory itself comes from the C library's allocator.

namespace glimmerbox_allocation_hooks
{
// Called before every allocation, from whichever thread makes it. `caller` is the return address
// of the allocation function: the code that asked for the memory. It runs inside malloc, so it
// must not allocate.
void allocationMade (void* caller) noexcept;
} // namespace glimmerbox_allocation_hooks
