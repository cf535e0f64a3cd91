/*
 * Replaces the program's global operator new and delete with forms built on malloc and free,
 * checking each requested size against an atomic cap. Constructing a trap sets that cap and
 * destroying it clears it. Both atomics are shared by the whole program, so traps must not
 * overlap: the first one destroyed disarms the other.
 */
#include "allocation_trap.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> limit{0};  // 0: disarmed
std::atomic<std::size_t> largestRefused{0};

void* Allocate(std::size_t n) {
    const std::size_t cap = limit.load(std::memory_order_relaxed);
    if (cap != 0 && n > cap) {
        std::size_t seen = largestRefused.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop also ends when another thread has stored a
        // size at least as large.
        while (n > seen && !largestRefused.compare_exchange_weak(seen, n)) {
        }
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for exhausted memory, so zero bytes are
    // requested as one.
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

void* AllocateNoThrow(std::size_t n) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

namespace qrx::test {

AllocationTrap::AllocationTrap(std::size_t cap) {
    largestRefused.store(0);
    limit.store(cap);
}

AllocationTrap::~AllocationTrap() { limit.store(0); }

std::size_t AllocationTrap::LargestRefused() const { return largestRefused.load(); }

}  // namespace qrx::test

// Every plain form goes through Allocate and std::free, so that allocation
// and release always pair (the sanitizer build checks that they do).
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateNoThrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
