#pragma once

// The batch's grid of candidates (see BroadphaseBatch.cpp). Shared by the
// broadphase's files: the batch fills and searches it, validate() checks it.

#include "physics/SceneBroadphase.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The candidates' grid: every proxy present, by the cells of 128 quantized
// units (about 4 units of the world) its bounds cover. A proxy covering more
// than a few cells on an axis is kept in a list that every search walks.

class SceneBroadphase::Grid
{
public:
    explicit Grid(int handleSlots)
        : bounds(handleSlots), place(handleSlots, -1), stamps(handleSlots, 0),
          columnTop(std::size_t(cellsPerAxis) * cellsPerAxis, -1)
    {
        for (auto& axis : newEdges)
            axis.assign(std::size_t(1) << 16 | 1, 0);
        keys.assign(1024, 0);
        heads.assign(1024, -1);
    }

    // Empties the grid for the next batch, keeping its memory: what a small
    // scene's batch would take longer to allocate and clear than to use.
    void clear()
    {
        for (unsigned short handle : present)
            if (place[handle] >= 0) {
                countNewEdges(bounds[handle], -1);
                place[handle] = -1;
            }
        walked = 0;
        for (std::size_t column : usedColumns)
            columnTop[column] = -1;
        for (std::size_t at : usedSlots) {
            keys[at] = 0;
            heads[at] = -1;
        }
        present.clear();
        large.clear();
        usedColumns.clear();
        usedSlots.clear();
        entries.clear();
        used = 0;
    }

    void insert(unsigned short handle, const Bounds& at, int placeInBatch)
    {
        bounds[handle] = at;
        place[handle] = placeInBatch;
        present.push_back(handle);
        if (placeInBatch >= 0)
            countNewEdges(at, +1);
        int low[3], high[3];
        if (!cellsOf(at, low, high)) {
            large.push_back(handle);
            return;
        }
        for (int x = low[0]; x <= high[0]; ++x)
            for (int y = low[1]; y <= high[1]; ++y) {
                const std::size_t column = std::size_t(y) * cellsPerAxis + x;
                short& top = columnTop[column];
                if (top < 0)
                    usedColumns.push_back(column);
                top = std::max<short>(top, short(high[2]));
                for (int z = low[2]; z <= high[2]; ++z) {
                    ++walked;
                    int& head = slot(cellKey(x, y, z));
                    entries.push_back({handle, head});
                    head = int(entries.size()) - 1;
                }
            }
    }

    // Calls `visit` once for every proxy whose cells meet those of `at` on
    // axes 0 and 1 and, on axis 2, from `at`'s lowest cell up to its highest
    // one, or to the top of the grid when `upward`.
    template <typename Visit>
    void search(const Bounds& at, bool upward, Visit visit)
    {
        if (++stamp == 0) {
            std::fill(stamps.begin(), stamps.end(), 0);
            stamp = 1;
        }
        auto once = [&](unsigned short handle) {
            if (stamps[handle] != stamp) {
                stamps[handle] = stamp;
                visit(handle);
            }
        };
        walked += large.size();
        for (unsigned short handle : large)
            once(handle);
        int low[3], high[3];
        if (!cellsOf(at, low, high)) {
            walked += present.size();
            for (unsigned short handle : present)
                once(handle);
            return;
        }
        for (int x = low[0]; x <= high[0]; ++x)
            for (int y = low[1]; y <= high[1]; ++y) {
                const int top = columnTop[std::size_t(y) * cellsPerAxis + x];
                const int last = upward ? top : std::min(top, high[2]);
                for (int z = low[2]; z <= last; ++z) {
                    const int* head = find(cellKey(x, y, z));
                    for (int entry = head ? *head : -1; entry >= 0; entry = entries[entry].next) {
                        ++walked;
                        once(entries[entry].handle);
                    }
                }
            }
    }

    std::vector<Bounds> bounds; // by handle, of every proxy present
    std::vector<int> place;     // by handle: its place in the batch, or -1 from before it
    // What searches and insertions have cost: entries walked and written.
    std::size_t walked = 0;

    // The new proxies' edges on each axis above a position.
    int newEdgesAbove(int axis, unsigned short position) const
    {
        int below = 0; // at or below
        for (int i = int(position) + 1; i > 0; i -= i & -i)
            below += newEdges[axis][i];
        return newEdgeCount - below;
    }
    void countNewEdges(const Bounds& at, int sign)
    {
        for (int axis = 0; axis < 3; ++axis)
            for (unsigned short position : {at.min[axis], at.max[axis]})
                for (int i = int(position) + 1; i < int(newEdges[axis].size()); i += i & -i)
                    newEdges[axis][i] += sign;
        newEdgeCount += 2 * sign;
    }

    // Whether `handle` is filed where a search for `at` looks: on the list
    // every search walks, or in every cell of its bounds.
    bool files(unsigned short handle, const Bounds& at) const
    {
        if (std::find(large.begin(), large.end(), handle) != large.end())
            return true;
        int low[3], high[3];
        if (!cellsOf(at, low, high))
            return false;
        for (int x = low[0]; x <= high[0]; ++x)
            for (int y = low[1]; y <= high[1]; ++y) {
                if (columnTop[std::size_t(y) * cellsPerAxis + x] < high[2])
                    return false;
                for (int z = low[2]; z <= high[2]; ++z) {
                    const int* head = find(cellKey(x, y, z));
                    int entry = head ? *head : -1;
                    while (entry >= 0 && entries[entry].handle != handle)
                        entry = entries[entry].next;
                    if (entry < 0)
                        return false;
                }
            }
        return true;
    }
    std::size_t proxiesPresent() const { return present.size(); }
    int newEdgesCounted() const { return newEdgeCount; }

private:
    static constexpr int shift = 7;
    static constexpr int cellsPerAxis = 1 << (16 - shift);
    static constexpr int maxSpan = 4;

    struct Entry
    {
        unsigned short handle;
        int next;
    };

    static bool cellsOf(const Bounds& at, int* low, int* high)
    {
        // Inverted bounds (min above max) meet whatever spans the gap
        // between their ends, so they take the cells from one end to the other.
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(at.min[axis], at.max[axis]) >> shift;
            high[axis] = std::max(at.min[axis], at.max[axis]) >> shift;
            if (high[axis] - low[axis] >= maxSpan)
                return false;
        }
        return true;
    }

    static std::uint32_t cellKey(int x, int y, int z)
    {
        return (std::uint32_t(z) << 18 | std::uint32_t(y) << 9 | std::uint32_t(x)) + 1;
    }

    std::size_t probe(std::uint32_t key) const
    {
        const std::size_t mask = keys.size() - 1;
        std::size_t at = (key * 2654435761u) & mask;
        while (keys[at] != 0 && keys[at] != key)
            at = (at + 1) & mask;
        return at;
    }

    const int* find(std::uint32_t key) const
    {
        const std::size_t at = probe(key);
        return keys[at] == key ? &heads[at] : nullptr;
    }

    int& slot(std::uint32_t key)
    {
        std::size_t at = probe(key);
        if (keys[at] == key)
            return heads[at];
        if (2 * (used + 1) > keys.size()) {
            grow();
            at = probe(key);
        }
        keys[at] = key;
        usedSlots.push_back(at);
        ++used;
        return heads[at];
    }

    void grow()
    {
        std::vector<std::uint32_t> oldKeys(keys.size() * 2, 0);
        std::vector<int> oldHeads(heads.size() * 2, -1);
        oldKeys.swap(keys);
        oldHeads.swap(heads);
        usedSlots.clear();
        for (std::size_t i = 0; i < oldKeys.size(); ++i)
            if (oldKeys[i] != 0) {
                const std::size_t at = probe(oldKeys[i]);
                keys[at] = oldKeys[i];
                heads[at] = oldHeads[i];
                usedSlots.push_back(at);
            }
    }

    std::vector<unsigned short> present, large;
    std::vector<unsigned> stamps;
    unsigned stamp = 0;
    std::vector<short> columnTop; // the highest cell on axis 2 in use, by cell on axes 0 and 1
    std::vector<std::size_t> usedColumns, usedSlots;
    std::vector<Entry> entries;
    std::vector<std::uint32_t> keys; // 0: empty
    std::vector<int> heads;
    std::size_t used = 0;
    std::vector<int> newEdges[3]; // a Fenwick tree over the positions, by axis
    int newEdgeCount = 0;
};
