// Every page call passes through this lookup before its command runs.
#include <benchmark/benchmark.h>

#include <string>

#include "velko/commands/command_table.hpp"

namespace {

// The by-value string owns the characters that each iteration's view points at. Passing the view
// through DoNotOptimize makes its contents unknown to the compiler, so the lookup cannot be folded
// or hoisted out of the loop.
void lookup(benchmark::State& state, std::string name) {
    for (auto _ : state) {
        std::string_view sent = name;
        benchmark::DoNotOptimize(sent);
        benchmark::DoNotOptimize(velko::commands::find_command(sent));
    }
}

} // namespace

BENCHMARK_CAPTURE(lookup, hit_shortest, std::string("tts_stop"));
BENCHMARK_CAPTURE(lookup, hit_fourth_of_its_length, std::string("velko_signin_share"));
BENCHMARK_CAPTURE(lookup, hit_longest, std::string("velko_signin_forget_here"));
// Has 18 characters, as velko_signin_share does, and the same first 14, so a length test alone
// cannot reject it.
BENCHMARK_CAPTURE(lookup, miss_equal_length, std::string("velko_signin_stata"));
BENCHMARK_CAPTURE(lookup, miss_odd_length, std::string("velko_signin_s"));
BENCHMARK_CAPTURE(lookup, miss_too_long, std::string("velko_signin_forget_here_and_more"));

BENCHMARK_MAIN();
