/*
 * Hands out slots by advancing one offset through a block obtained at the first request. Since
 * holds compares against that offset, objects must be destroyed before rewind zeroes it, or
 * destroy would pass pool memory to delete.
 */
#include "physics/BodyPool.h"

#include <sanitizer/asan_interface.h>

#include <cstdint>

BodyPool::~BodyPool()
{
    if (!block)
        return;
    ASAN_UNPOISON_MEMORY_REGION(block, capacity);
    ::operator delete(block, std::align_val_t(alignment));
}

void* BodyPool::allocate(std::size_t bytes)
{
    const std::size_t slot = slotSize(bytes);
    // The offset never exceeds capacity, so the subtraction cannot wrap.
    if (!enabled || slot > capacity - used)
        return nullptr;
    if (!block) {
        block = static_cast<char*>(::operator new(capacity, std::align_val_t(alignment), std::nothrow));
        if (!block)
            return nullptr;
        ASAN_POISON_MEMORY_REGION(block, capacity);
    }
    char* at = block + used;
    used += slot;
    // With a 64-byte red zone, 100 bytes take a 192-byte slot whose last 92 stay poisoned.
    ASAN_UNPOISON_MEMORY_REGION(at, bytes);
    return at;
}

bool BodyPool::holds(const void* object) const
{
    const auto at = reinterpret_cast<std::uintptr_t>(object);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    return block && at >= start && at < start + used;
}

void BodyPool::rewind()
{
    if (block)
        ASAN_POISON_MEMORY_REGION(block, used);
    used = 0;
}
