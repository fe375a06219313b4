/*
 * Wraps a GLib thread pool: spawn boxes each task on the heap, a worker runs and frees it, and
 * destruction waits for queued tasks.
 */
#include "bridge/worker_pool.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace selvarine::bridge {

namespace {

using Task = std::move_only_function<void()>;

void run_task(gpointer data, gpointer)
{
    // Owns the box that spawn allocated, so it is freed after the task runs.
    std::unique_ptr<Task> task(static_cast<Task*>(data));
    (*task)();
}

} // namespace

WorkerPool::WorkerPool(unsigned workers)
{
    if (workers == 0)
        workers = std::max(1u, std::thread::hardware_concurrency());
    m_pool = g_thread_pool_new(run_task, nullptr, static_cast<gint>(workers), FALSE, nullptr);
}

WorkerPool::~WorkerPool()
{
    g_thread_pool_free(m_pool, FALSE, TRUE);
}

void WorkerPool::spawn(std::move_only_function<void()> task)
{
    g_thread_pool_push(m_pool, new Task(std::move(task)), nullptr);
}

} // namespace selvarine::bridge
