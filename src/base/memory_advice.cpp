/*
 * Rounds the buffer's start up and its end down to 2 MiB boundaries, and asks for huge pages only
 * over that inner span.
 */
#include "base/memory_advice.h"

#include <sys/mman.h>

#include <cstdint>

namespace selvarine {

void advise_huge_pages(void* data, std::size_t bytes)
{
    constexpr std::uintptr_t HUGE_PAGE = 2 * 1024 * 1024;
    // Buffers under 8 MiB are left alone.
    if (bytes < 4 * HUGE_PAGE)
        return;
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(HUGE_PAGE - 1);
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace selvarine
