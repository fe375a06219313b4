#pragma once
// Hints to the kernel about large buffers.

#include <cstddef>

namespace selvarine {

// Asks for transparent huge pages over the whole 2 MiB pages inside [data, data + bytes)
// of a buffer not yet written. Filling a buffer of hundreds of megabytes (a page's pixel
// array as JSON values) otherwise takes a page fault per 4 KiB. Buffers under a few
// megabytes are left alone; failure changes nothing but speed.
void advise_huge_pages(void* data, std::size_t bytes);

} // namespace selvarine
