// The channel's JSON reader against nlohmann::json::parse on any bytes: the same values or the same
// refusal, but for the reader's two documented differences (json_differential.hpp).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json_differential.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // Once with the channel's own depth limit, once with a small one that short inputs reach.
    for (std::size_t max_depth : {velko::framework::detail::json_max_depth, std::size_t{3}}) {
        auto difference = velko::framework::testing::json_reader_disagreement(input, max_depth);
        if (!difference.empty()) {
            std::fprintf(stderr, "depth limit %zu: %s\n", max_depth, difference.c_str());
            std::abort();
        }
    }
    return 0;
}
