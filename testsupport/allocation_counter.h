#pragma once
// Counts the heap allocations (malloc, operator new) that the calling thread
// makes while a CountAllocations object is alive. Works under the
// sanitizers, through their allocator hooks, and without them, by standing in
// for malloc in the test executable.

#include <cstdint>

namespace zt {

class CountAllocations {
public:
    CountAllocations() noexcept;
    ~CountAllocations();
    CountAllocations(const CountAllocations&) = delete;
    CountAllocations& operator=(const CountAllocations&) = delete;

    int64_t count() const noexcept { return count_; }

private:
    int64_t count_ = 0;
    int64_t* previous_ = nullptr;
};

} // namespace zt
