/*
 * Drives the GTK process in order: create the host, build the definition on a dedicated thread
 * with an 8 MiB stack, give it to the host together with argc and argv, then run the loop. Every
 * failure goes through fatal, which prints to stderr and exits with status 101.
 */
#include "app/startup.h"

#include "app/definition.h"
#include "host/host_gtk.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

namespace selvarine::app {

namespace {

constexpr const char DEFINITION_THREAD_NAME[] = "generated orvan context creation";
constexpr size_t DEFINITION_THREAD_STACK = 8 * 1024 * 1024;
constexpr int STARTUP_FAILURE = 101;

[[noreturn]] void fatal(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(nullptr);
    // _exit skips atexit handlers and static destructors; the fflush before it writes out all
    // stdio buffers first.
    _exit(STARTUP_FAILURE);
}

struct DefinitionJob {
    // Stays empty until the thread stores a result; the caller reads it only after the join.
    std::optional<Result<AppDefinition>> result;
};

void* build_definition_thread(void* data)
{
    // The kernel keeps only 15 bytes of a thread's name.
    std::string short_name(DEFINITION_THREAD_NAME, 15);
    // The name is the first 15 characters of the constant.
    pthread_setname_np(pthread_self(), short_name.c_str());
    auto& job = *static_cast<DefinitionJob*>(data);
    job.result.emplace(build_app_definition());
    if (!*job.result)
        std::fprintf(stderr, "thread '%s' failed while building the definition: %s\n", DEFINITION_THREAD_NAME,
            job.result->error().message.c_str());
    return nullptr;
}

// Builds the definition on its own 8 MiB thread and waits for it.
AppDefinition build_definition_on_thread()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, DEFINITION_THREAD_STACK);
    DefinitionJob job;
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, build_definition_thread, &job);
    // The attributes are only needed by pthread_create and can be released right after it.
    pthread_attr_destroy(&attributes);
    if (created != 0)
        fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
    // The job lives on this stack, so the join must come before the result is read.
    pthread_join(thread, nullptr);
    // A missing result and an error result both end the process here.
    if (!job.result || !*job.result)
        fatal("the generated Orvan `Context` panicked during creation\n");
    return std::move(**job.result);
}

} // namespace

void run(int argc, char** argv)
{
    auto host = host::Host::create();
    if (!host)
        fatal("unexpected error value: " + host.error().message);

    AppDefinition definition = build_definition_on_thread();

    auto built = (*host)->build(std::move(definition), &argc, &argv);
    if (!built) {
        // Both kinds end in fatal, so control passes the switch only when build succeeded.
        switch (built.error().kind) {
        case host::HostBuildError::Kind::GtkInit:
            fatal("Failed to initialize gtk backend!: " + built.error().detail);
        case host::HostBuildError::Kind::Other:
            fatal("error while running orvan application: " + built.error().detail);
        }
    }
    (*host)->run();
}

} // namespace selvarine::app
