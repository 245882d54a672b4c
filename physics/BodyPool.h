#pragma once

#include <cstddef>
#include <new>
#include <utility>

// Memory for the bodies of the scene: each body's shape, motion state and
// rigid body one after the other, in creation order, each on a cache-line
// boundary, in one block with room for the most bodies the world holds (the
// system hands out its pages only as they are first written). Where the
// bodies lie decides how fast the physics library steps them: scattered
// over the heap as each rebuild leaves it, the step's speed changed from
// one rebuild to the next; packed in creation order, the step reads memory
// in order and runs steadily faster. The library's results do
// not depend on where its objects lie. A reset destroys the objects and
// rewinds the pool.
class BodyPool
{
public:
    static constexpr std::size_t alignment = 64;
    // Under AddressSanitizer every object is followed by poisoned bytes, so
    // that writing past its end is caught even when it fills its slot; the
    // space between objects and all of the pool not handed out is poisoned
    // too, and so is everything a rewind takes back.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr std::size_t redZone = alignment;
#else
    static constexpr std::size_t redZone = 0;
#endif

    // The room an object of `bytes` bytes takes in the pool.
    static constexpr std::size_t slotSize(std::size_t bytes)
    {
        return (bytes + redZone + alignment - 1) / alignment * alignment;
    }

    explicit BodyPool(std::size_t capacityBytes) : capacity(capacityBytes) {}
    ~BodyPool();
    BodyPool(const BodyPool&) = delete;
    BodyPool& operator=(const BodyPool&) = delete;

    // `bytes` bytes on an alignment boundary after all handed out before;
    // null when the pool is off, full, or cannot get its block.
    void* allocate(std::size_t bytes);
    bool holds(const void* object) const;
    // Takes back everything handed out; what lay there must have been
    // destroyed. The block is kept for the next scene.
    void rewind();

    // Off, it hands out nothing and make takes everything from the heap.
    void setEnabled(bool on) { enabled = on; }
    bool isEnabled() const { return enabled; }
    std::size_t bytesInUse() const { return used; }

    // A new T, made in the pool when it has room, else on the heap.
    template <typename T, typename... Arguments>
    T* make(Arguments&&... arguments)
    {
        if (void* at = allocate(sizeof(T)))
            return new (at) T(std::forward<Arguments>(arguments)...);
        return new T(std::forward<Arguments>(arguments)...);
    }

    // Destroys an object that make gave, wherever it lies.
    template <typename T>
    void destroy(T* object)
    {
        if (holds(object))
            object->~T();
        else
            delete object;
    }

private:
    std::size_t capacity;
    char* block = nullptr;
    std::size_t used = 0;
    bool enabled = true;
};

// Room for `bodies` bodies of the factory's largest kind.
std::size_t bodyPoolBytes(int bodies);
