/*
 * Lets other threads queue closures on the GUI loop through one shared main-loop context and the
 * recorded identity of the adopted thread. adopt_main_thread must run first, on the GUI thread, to
 * take a reference on the default context. post_to_main wraps each closure in a heap Task attached
 * as an idle source. close_main_queue drops the reference, so later posts fail.
 */
#include "base/main_thread.h"

#include <glib.h>

#include <atomic>
#include <mutex>

namespace selvarine {

namespace {

std::mutex context_lock;
GMainContext* main_context = nullptr; // owned reference while the queue is open
std::atomic<GThread*> main_thread { nullptr };

using Task = std::move_only_function<void()>;

gboolean run_task(gpointer data)
{
    auto& task = *static_cast<Task*>(data);
    task();
    return G_SOURCE_REMOVE;
}

void free_task(gpointer data)
{
    delete static_cast<Task*>(data);
}

} // namespace

void adopt_main_thread()
{
    std::lock_guard guard(context_lock);
    main_thread = g_thread_self();
    if (!main_context)
        main_context = g_main_context_ref(g_main_context_default());
}

void close_main_queue()
{
    std::lock_guard guard(context_lock);
    if (main_context)
        g_main_context_unref(std::exchange(main_context, nullptr));
}

bool on_main_thread()
{
    return main_thread.load() == g_thread_self();
}

Result<> post_to_main(std::move_only_function<void()> task)
{
    std::lock_guard guard(context_lock);
    if (!main_context)
        return fail(SEND_FAILED);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source owns the heap Task: free_task deletes it when the source is destroyed, whether or
    // not run_task ever ran it.
    g_source_set_callback(source, run_task, new Task(std::move(task)), free_task);
    g_source_attach(source, main_context);
    g_source_unref(source);
    return {};
}

} // namespace selvarine
