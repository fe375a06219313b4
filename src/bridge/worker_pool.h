#pragma once
// The asynchronous worker pool: one worker per processor core. Asynchronous commands
// run here and send their answers back through their responder.

#include "base/result.h"
#include "bridge/command_group.h"

#include <exception>
#include <functional>
#include <utility>

typedef struct _GThreadPool GThreadPool;

namespace selvarine::bridge {

class WorkerPool {
public:
    // `workers` 0 means one per processor core.
    explicit WorkerPool(unsigned workers = 0);
    ~WorkerPool(); // waits for queued tasks
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void spawn(std::move_only_function<void()> task);

private:
    GThreadPool* m_pool;
};

// Runs `run` (given the call, read-only) on the pool and answers the call from there with
// its value or its error. Nothing escapes the task: a stray JSON or allocation exception
// becomes the error answer.
template<typename Run>
void answer_on_pool(WorkerPool& pool, CommandCall& call, Run run)
{
    pool.spawn([call = std::move(call), run = std::move(run)]() mutable {
        Result<OrderedJson> answer = [&]() -> Result<OrderedJson> {
            try {
                return run(std::as_const(call));
            } catch (const std::exception& exception) {
                return fail(exception.what());
            }
        }();
        if (answer)
            call.responder.answer_json(*answer);
        else
            call.responder.reject(answer.error());
    });
}

} // namespace selvarine::bridge
