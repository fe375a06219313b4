// Cost of the per-call access check's URL pattern test, and of building patterns.

#include "bridge/urlpattern/url.h"
#include "bridge/urlpattern/url_pattern.h"
#include "bridge/urlpattern/window_pattern.h"

#include <benchmark/benchmark.h>

using selvarine::url::Url;
using selvarine::urlpattern::UrlPattern;
using selvarine::urlpattern::WindowPattern;

namespace {

constexpr const char* MAKER_PATTERN = "https://korvelin.quintarelvos.fr/*";

void maker_page_test(benchmark::State& state)
{
    // The results are dereferenced unchecked because the inputs are fixed; compile and parse stay
    // outside the timed loop.
    const UrlPattern pattern = *UrlPattern::compile(MAKER_PATTERN);
    const Url page = *Url::parse("https://korvelin.quintarelvos.fr/selvarine.php?lang=fr#start");
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern.test(page));
}
BENCHMARK(maker_page_test);

void other_host_test(benchmark::State& state)
{
    const UrlPattern pattern = *UrlPattern::compile(MAKER_PATTERN);
    // Only the host differs from the maker's page, so this times a test that fails.
    const Url page = *Url::parse("https://evil.example/selvarine.php");
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern.test(page));
}
BENCHMARK(other_host_test);

// A pattern whose components need the RE2 matcher (named group and regexp group).
void regexp_pattern_test(benchmark::State& state)
{
    // The ":sub" named group in the host and the "(\w+)" regexp group in the path send this
    // pattern to the RE2 matcher rather than simple string matching.
    const UrlPattern pattern = *UrlPattern::compile("https://:sub.quintarelvos.fr/:page(\\w+)\\.php");
    const Url page = *Url::parse("https://korvelin.quintarelvos.fr/selvarine.php?lang=fr");
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern.test(page));
}
BENCHMARK(regexp_pattern_test);

void window_label_match(benchmark::State& state)
{
    // A literal label; this times the check made against each window label of an entry.
    const WindowPattern pattern = *WindowPattern::compile("main");
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern.matches("main"));
}
BENCHMARK(window_label_match);

void parse_maker_url(benchmark::State& state)
{
    // Times a full parse each iteration, query and fragment included, with a fresh Url built and
    // dropped every time.
    for (auto _ : state)
        benchmark::DoNotOptimize(Url::parse("https://korvelin.quintarelvos.fr/selvarine.php?lang=fr#start"));
}
BENCHMARK(parse_maker_url);

void compile_maker_pattern(benchmark::State& state)
{
    // Compile cost alone, which the access table pays once per remote grant when it is built.
    for (auto _ : state)
        benchmark::DoNotOptimize(UrlPattern::compile(MAKER_PATTERN));
}
BENCHMARK(compile_maker_pattern);

} // namespace
