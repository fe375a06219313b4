#pragma once
// Failures are values: every operation that can fail returns Result<T>.

#include <expected>
#include <string>
#include <utility>

namespace selvarine {

// An error as the program reports it: one message text. The bridge hands it to the
// page as a JSON string; start-up prints it.
struct Error {
    std::string message;
};

template<typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message)
{
    return std::unexpected<Error>(Error { std::move(message) });
}

} // namespace selvarine
