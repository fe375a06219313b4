#pragma once
// The asynchronous worker pool: one worker per processor core. Asynchronous commands
// run here and send their answers back through their responder.

#include <functional>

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

} // namespace selvarine::bridge
