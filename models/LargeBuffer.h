#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined (__linux__)
 #include <sys/mman.h>
#endif

// Model buffers run to tens of megabytes, and touching fresh memory one 4 KB page at a time is
// a large part of a load on some machines. Reserving them up front and asking for huge pages
// before the first write cuts that cost; the advice is only a hint and may be ignored.
inline void adviseHugePages (const void* data, size_t bytes) noexcept
{
#if defined (__linux__) && defined (MADV_HUGEPAGE)
    constexpr uintptr_t hugePage = (uintptr_t) 2 << 20;
    const auto start = ((uintptr_t) data + hugePage - 1) & ~(hugePage - 1);
    const auto end = ((uintptr_t) data + bytes) & ~(hugePage - 1);

    if (end > start)
        ::madvise ((void*) start, end - start, MADV_HUGEPAGE);
#else
    (void) data;
    (void) bytes;
#endif
}

// Reserves room for count elements (in total) and, for a large buffer, asks for huge pages.
template <typename T>
void reserveLarge (std::vector<T>& buffer, size_t count)
{
    if (count <= buffer.capacity())
        return;

    buffer.reserve (count);

    if (count * sizeof (T) >= ((size_t) 4 << 20))
        adviseHugePages (buffer.data() + buffer.size(), (count - buffer.size()) * sizeof (T));
}
