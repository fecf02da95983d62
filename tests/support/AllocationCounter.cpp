/*
 * Replaces the program's global operator new and delete with versions built on malloc and free, so
 * that a CountedAllocations can arm counting for its own thread and read the total while it lives.
 */
#include "support/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// Every heap allocation of the test program goes through here; while a CountedAllocations lives,
// allocations made on its thread are counted.
namespace
{
// Per thread, whereas the total below is shared by the whole program and reset by each new
// CountedAllocations, so instances must not overlap.
thread_local bool armed = false;
std::atomic<int> allocations { 0 };

void* allocate (std::size_t size)
{
    if (armed)
        ++allocations;

    // malloc may return null for zero bytes, which would be taken for failure here, so an empty
    // request asks for one byte.
    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}
} // namespace

CountedAllocations::CountedAllocations()
{
    allocations = 0;
    armed = true;
}

CountedAllocations::~CountedAllocations() { armed = false; }

int CountedAllocations::count() const { return allocations.load(); }

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* memory) noexcept { std::free (memory); }
void operator delete[] (void* memory) noexcept { std::free (memory); }
void operator delete (void* memory, std::size_t) noexcept { std::free (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { std::free (memory); }
