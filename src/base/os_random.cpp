/*
 * Reads kernel randomness with getrandom, looping until the span is full. fill_os_random reports
 * errors as values, while os_random_u32 builds on it and aborts on failure.
 */
#include "base/os_random.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace selvarine {

Result<> fill_os_random(std::span<std::uint8_t> out)
{
    size_t done = 0;
    while (done < out.size()) {
        // getrandom may return fewer bytes than asked, so the loop resumes at the offset reached.
        ssize_t got = getrandom(out.data() + done, out.size() - done, 0);
        if (got < 0) {
            // A signal interrupted the call, so it is simply retried.
            if (errno == EINTR)
                continue;
            return fail(std::string("getrandom: ") + std::strerror(errno));
        }
        done += static_cast<size_t>(got);
    }
    return {};
}

std::uint32_t os_random_u32()
{
    std::uint8_t bytes[4];
    if (!fill_os_random(bytes))
        std::abort();
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace selvarine
