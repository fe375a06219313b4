// Cost of authorising one invocation: classify the caller's URL, then resolve the command
// against the program's access table.

#include "app/access_table.h"
#include "bridge/access.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>

namespace {

using selvarine::bridge::AccessAuthority;

// Built on first use and kept for the whole process, so table expansion and pattern compilation
// stay out of every timing.
const AccessAuthority& authority()
{
    // The table is built from fixed data; a failure aborts at once rather than letting benchmarks
    // run against nothing.
    static const AccessAuthority instance = [] {
        auto table = selvarine::app::build_access_table("https://korvelin.quintarelvos.fr");
        if (!table) {
            std::abort();
        }
        return AccessAuthority(std::move(*table));
    }();
    return instance;
}

// Aborts on an unparsable URL, since every input here is a fixed literal and a failure means the
// setup is broken.
selvarine::url::Url parse(std::string_view text)
{
    auto url = selvarine::url::Url::parse(text);
    if (!url) {
        std::abort();
    }
    return std::move(*url);
}

void run(benchmark::State& state, std::string_view page, std::string_view command, std::string_view window)
{
    // Only classify and resolve run inside the timed loop; the table and the parsed URL are
    // prepared once, before it.
    const auto& access = authority();
    const auto url = parse(page);
    for (auto _ : state) {
        auto origin = AccessAuthority::classify(url);
        auto entries = access.resolve(command, window, "main", origin);
        // Keeps the resolved entries alive so the compiler cannot drop the call being measured.
        benchmark::DoNotOptimize(entries);
    }
}

// The bridge scheme's caller: the maker's origin with the path "/".
void BM_AdmitRemoteOrigin(benchmark::State& state)
{
    run(state, "https://korvelin.quintarelvos.fr/", "plugin:window|inner_size", "main");
}
BENCHMARK(BM_AdmitRemoteOrigin);

// The script-message fallback's caller: the page's full URL.
void BM_AdmitRemotePage(benchmark::State& state)
{
    run(state, "https://korvelin.quintarelvos.fr/selvarine.php?session=4f2a9c&lang=fr#top", "plugin:menu|set_text",
        "main");
}
BENCHMARK(BM_AdmitRemotePage);

void BM_AdmitLocal(benchmark::State& state)
{
    run(state, "orvan://localhost/index.html", "plugin:window|inner_size", "main");
}
BENCHMARK(BM_AdmitLocal);

void BM_RefuseOtherHost(benchmark::State& state)
{
    // The default table's remote grant covers only the maker's origin, so this host gets no
    // matching remote entry.
    run(state, "https://elsewhere.example/", "plugin:window|inner_size", "main");
}
BENCHMARK(BM_RefuseOtherHost);

void BM_RefuseUnknownCommand(benchmark::State& state)
{
    // set_title is in the window group's commands but not in its default bundle, so no grant
    // allows it.
    run(state, "https://korvelin.quintarelvos.fr/", "plugin:window|set_title", "main");
}
BENCHMARK(BM_RefuseUnknownCommand);

} // namespace
