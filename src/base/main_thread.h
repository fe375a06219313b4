#pragma once
// Crossing to the GUI thread. GTK and WebKit objects live on the main thread only;
// other threads hand work to it with post_to_main and wait with invoke_on_main.

#include "base/result.h"

#include <functional>
#include <future>
#include <optional>
#include <type_traits>

namespace selvarine {

// Main thread only: makes the calling thread the GUI thread and its default main
// context the target of post_to_main. Posting is accepted until close_main_queue().
void adopt_main_thread();
// Posting fails from now on; already-posted tasks still run if the loop iterates.
void close_main_queue();
bool on_main_thread();

// Queues `task` on the main loop, in posting order. The closure is destroyed (without
// running) if the loop never dispatches it. Fails when the main queue is closed.
Result<> post_to_main(std::move_only_function<void()> task);

inline constexpr const char SEND_FAILED[] = "failed to send message to the webview";
inline constexpr const char RECEIVE_FAILED[] = "failed to receive message from webview";

// Runs `task` on the main thread and waits for its value: inline when already there,
// else posted with a one-shot reply. Never call while holding a lock the GUI thread takes.
template<typename T>
Result<T> invoke_on_main(std::move_only_function<T()> task)
{
    if (on_main_thread()) {
        if constexpr (std::is_void_v<T>) {
            task();
            return {};
        } else {
            return task();
        }
    }
    std::promise<T> reply;
    auto answer = reply.get_future();
    auto posted = post_to_main([task = std::move(task), reply = std::move(reply)]() mutable {
        if constexpr (std::is_void_v<T>) {
            task();
            reply.set_value();
        } else {
            reply.set_value(task());
        }
    });
    if (!posted)
        return fail(SEND_FAILED);
    try {
        if constexpr (std::is_void_v<T>) {
            answer.get();
            return {};
        } else {
            return answer.get();
        }
    } catch (const std::future_error&) {
        // The loop dropped the request: the promise died unfulfilled.
        return fail(RECEIVE_FAILED);
    }
}

} // namespace selvarine
