#pragma once

/** Counts the heap allocations this thread makes while an instance lives. Link AllocationCounter.cpp
    into the test program: it replaces the global operator new for the whole program. */
class CountedAllocations
{
public:
    CountedAllocations();
    ~CountedAllocations();

    CountedAllocations (const CountedAllocations&) = delete;
    CountedAllocations& operator= (const CountedAllocations&) = delete;

    int count() const;
};
