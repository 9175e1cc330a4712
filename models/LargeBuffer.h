#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#if defined (__linux__)
 #include <sys/mman.h>
#endif

// Model buffers run to tens of megabytes, and on some machines (virtual ones above all) the
// first touch of fresh memory, one 4 KB page fault at a time, costs more than the work done in
// it. Large buffers therefore ask for huge pages before their first write, and have every page
// they are about to fill mapped at once by one call instead of by a fault per page. Both are
// hints: a system that ignores them only loses the speed.
inline void adviseHugePages (const void* data, size_t bytes) noexcept
{
#if defined (__linux__) && defined (MADV_HUGEPAGE)
    constexpr uintptr_t hugePage = (uintptr_t) 2 << 20, page = 4096;
    const auto begin = (uintptr_t) data;

    // A block that starts in the first small page of a huge page (just after the allocator's
    // header) is advised from that boundary on, so that its first huge page counts too.
    const auto start = (begin & (hugePage - 1)) < page ? begin & ~(hugePage - 1)
                                                       : (begin + hugePage - 1) & ~(hugePage - 1);
    const auto end = (begin + bytes) & ~(hugePage - 1);

    if (end > start)
        ::madvise ((void*) start, end - start, MADV_HUGEPAGE);
#else
    (void) data;
    (void) bytes;
#endif
}

// Maps every page of a range that is about to be written (huge pages where advised). Only for
// memory that will be filled: the pages count as used from here on.
inline void populateForWriting (const void* data, size_t bytes) noexcept
{
#if defined (__linux__) && defined (MADV_POPULATE_WRITE)
    constexpr uintptr_t page = 4096;
    const auto start = (uintptr_t) data & ~(page - 1);
    const auto end = ((uintptr_t) data + bytes + page - 1) & ~(page - 1);

    if (bytes > 0)
        ::madvise ((void*) start, end - start, MADV_POPULATE_WRITE);
#else
    (void) data;
    (void) bytes;
#endif
}

constexpr size_t largeBufferBytes = (size_t) 4 << 20;

// How many bytes to ask the allocator for, at least the given number, so that a large block fills
// whole huge pages: the C library maps such a block on its own with a small header in front, and
// the kernel places a mapping of whole huge pages on a huge-page boundary. Any other block has
// small pages at both ends, and on some virtual machines each of those costs as much on its first
// touch as a whole huge page.
inline size_t hugePageFriendlyBytes (size_t bytes) noexcept
{
    constexpr size_t hugePage = (size_t) 2 << 20, header = 32;

    if (bytes < largeBufferBytes || bytes > ((size_t) -1) / 2)
        return bytes;

    return ((bytes + header + hugePage - 1) & ~(hugePage - 1)) - header;
}

// Readies a large range of fresh memory that is about to be filled: huge pages, mapped at once.
inline void prepareLargeWrite (const void* data, size_t bytes) noexcept
{
    if (bytes >= largeBufferBytes)
    {
        adviseHugePages (data, bytes);
        populateForWriting (data, bytes);
    }
}

// Reserves room for count elements (in total) and, for a large buffer, asks for huge pages.
// With filled, the caller is about to write all of that room, so its pages are mapped now.
template <typename T>
void reserveLarge (std::vector<T>& buffer, size_t count, bool filled = false)
{
    if (count <= buffer.capacity())
        return;

    buffer.reserve (std::max (count, hugePageFriendlyBytes (count * sizeof (T)) / sizeof (T)));

    if (count * sizeof (T) < largeBufferBytes)
        return;

    const auto* start = buffer.data() + buffer.size();
    const size_t bytes = (count - buffer.size()) * sizeof (T);

    if (filled)
        prepareLargeWrite (start, bytes);
    else
        adviseHugePages (start, bytes);
}

// A fixed number of plain values in one allocation that is not cleared first (or, with
// zeroed, comes back as zero bytes without a pass over it): for working arrays whose every
// element is written before it is read, where clearing would be a wasted pass over fresh memory.
// A large one is mapped on its own, aligned to whole huge pages, and mapped at once.
template <typename T>
class LargeArray
{
    static_assert (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    LargeArray() = default;

    explicit LargeArray (size_t count, bool zeroed = false) : size (count)
    {
        if (count > ((size_t) -1) / sizeof (T) - hugePage)
            throw std::bad_alloc();

        const size_t bytes = std::max<size_t> (count * sizeof (T), 1);
        void* memory = nullptr;
        size_t mapped = 0;

#if defined (__linux__)
        if (bytes >= largeBufferBytes)
        {
            memory = mapAligned (bytes);
            mapped = (bytes + hugePage - 1) & ~(hugePage - 1);
        }
        else
#endif
        {
            memory = zeroed ? std::calloc (bytes, 1) : std::malloc (bytes);
        }

        if (memory == nullptr)
            throw std::bad_alloc();

        values = std::unique_ptr<T[], Release> (static_cast<T*> (memory), Release { mapped });
    }

    T* data() noexcept { return values.get(); }
    const T* data() const noexcept { return values.get(); }
    T& operator[] (size_t i) noexcept { return values.get()[i]; }
    const T& operator[] (size_t i) const noexcept { return values.get()[i]; }
    size_t getSize() const noexcept { return size; }

private:
    static constexpr size_t hugePage = (size_t) 2 << 20;

#if defined (__linux__)
    // Fresh zero pages on huge-page boundaries, so that no part of the array falls back to small
    // pages; the slack around the aligned part is unmapped again at once.
    static void* mapAligned (size_t bytes) noexcept
    {
        const size_t length = (bytes + hugePage - 1) & ~(hugePage - 1);
        void* raw = ::mmap (nullptr, length + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (raw == MAP_FAILED)
            return nullptr;

        const auto start = ((uintptr_t) raw + hugePage - 1) & ~(uintptr_t) (hugePage - 1);
        const auto headSlack = start - (uintptr_t) raw;

        if (headSlack > 0)
            ::munmap (raw, headSlack);

        if (hugePage - headSlack > 0)
            ::munmap ((void*) (start + length), hugePage - headSlack);

        prepareLargeWrite ((void*) start, length);
        return (void*) start;
    }
#endif

    struct Release
    {
        size_t mapped = 0;   // length of an own mapping, 0 for heap memory

        void operator() (T* p) const noexcept
        {
#if defined (__linux__)
            if (mapped > 0)
            {
                ::munmap ((void*) p, mapped);
                return;
            }
#endif
            std::free (p);
        }
    };

    std::unique_ptr<T[], Release> values;
    size_t size = 0;
};
