/*
 * Checks two base helpers. fill_os_random fills buffers whose bytes differ from call to call.
 * invoke_on_main, called from a worker thread, runs work on the thread that called
 * adopt_main_thread through a GLib main loop and hands back the result, and it fails with
 * SEND_FAILED after close_main_queue.
 */
#include "base/main_thread.h"
#include "base/os_random.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace selvarine {
namespace {

TEST(OsRandom, FillsBuffersWithVaryingBytes)
{
    std::uint8_t a[16] {}, b[16] {};
    ASSERT_TRUE(fill_os_random(a));
    ASSERT_TRUE(fill_os_random(b));
    // Two independent 16-byte draws are expected to differ.
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

TEST(MainThread, InvokeFromWorkerRunsOnMainAndAnswers)
{
    adopt_main_thread();
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Result<int> answer = fail("unset");
    bool ran_on_main = false;
    std::thread worker([&] {
        answer = invoke_on_main<int>([&] {
            ran_on_main = on_main_thread();
            return 42;
        });
        (void)post_to_main([loop] { g_main_loop_quit(loop); });
    });
    g_main_loop_run(loop);
    worker.join();
    g_main_loop_unref(loop);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, 42);
    EXPECT_TRUE(ran_on_main);
}

TEST(MainThread, ClosedQueueRefusesPosting)
{
    adopt_main_thread();
    close_main_queue();
    std::thread worker([] {
        auto answer = invoke_on_main<int>([] { return 1; });
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message, SEND_FAILED);
    });
    worker.join();
    adopt_main_thread();
}

} // namespace
} // namespace selvarine
