// A trap for single allocations far beyond what a small file can justify.
// While armed, operator new refuses (std::bad_alloc) any request above the
// limit and remembers the largest one, so a reader that sizes a buffer by a
// claimed count is caught even when it turns the failure into a refusal.
// The plug-ins loaded by the test resolve operator new to this program's.
#pragma once

#include <cstddef>

namespace qrx::test {

class AllocationTrap {
public:
    explicit AllocationTrap(std::size_t limit);
    ~AllocationTrap();
    AllocationTrap(const AllocationTrap&) = delete;
    AllocationTrap& operator=(const AllocationTrap&) = delete;

    // The largest request refused since arming, 0 when none was.
    std::size_t LargestRefused() const;
};

}  // namespace qrx::test
