#include "velko/commands/command_table.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "page_commands.hpp"
#include "velko/commands/dispatch.hpp"
#include "velko/shell/start_url.hpp"
#include "velko/signin_app/commands.hpp"

namespace velko::commands {

namespace {

using framework::Invocation;
using enum CommandThread;

signin_app::PanelPage signin_page() { return {is_own_page, shell::builtin_panel_url()}; }

constexpr std::array k_commands{
    CommandEntry{"tts_stop", tts_stop, Main},
    CommandEntry{"tts_speak", tts_speak, Main},
    CommandEntry{"tts_available", tts_available, Main},
    CommandEntry{"velko_app_ready", app_ready, Main},
    // Two names of one command.
    CommandEntry{"velko_gate_open", gate_open, Main},
    CommandEntry{"velko_gate_show", gate_open, Main},
    CommandEntry{"velko_open_app_window", open_app_window, Main},
    CommandEntry{"velko_update_begin", update_begin, Main},
    CommandEntry{"velko_update_chunk", update_chunk, Main},
    CommandEntry{"velko_update_install", update_install, Main},
    CommandEntry{"velko_window_ctl", [](Invocation& c) { window_ctl(std::move(c)); }, Task},
    CommandEntry{"velko_open_window", [](Invocation& c) { open_window(std::move(c)); }, Task},
    CommandEntry{"velko_signin_state",
                 [](Invocation& c) { signin_app::signin_state(std::move(c), signin_page()); }, Task},
    CommandEntry{"velko_signin_mint",
                 [](Invocation& c) { signin_app::signin_mint(std::move(c), signin_page()); }, Task},
    CommandEntry{"velko_signin_share",
                 [](Invocation& c) { signin_app::signin_share(std::move(c), signin_page()); }, Task},
    CommandEntry{"velko_signin_forget", [](Invocation& c) { signin_app::signin_forget(std::move(c)); }, Task},
    CommandEntry{"velko_signin_forget_here",
                 [](Invocation& c) { signin_app::signin_forget_here(std::move(c), signin_page()); }, Task},
};

// Granted to the vendor's pages, which may call them, but not commands of this shell.
constexpr std::array<std::string_view, 3> k_without_handler{"roven_devtools", "roven_private_window",
                                                            "roven_set_options"};

constexpr auto k_granted = [] {
    std::array<std::string_view, k_commands.size() + k_without_handler.size()> names{};
    std::size_t next = 0;
    for (const CommandEntry& command : k_commands)
        names[next++] = command.name;
    for (std::string_view name : k_without_handler)
        names[next++] = name;
    return names;
}();

constexpr bool all_distinct(std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            if (names[i] == names[j]) return false;
        }
    }
    return true;
}
static_assert(all_distinct(k_granted), "a command name stands twice");

constexpr std::size_t k_longest = [] {
    std::size_t longest = 0;
    for (const CommandEntry& command : k_commands)
        longest = std::max(longest, command.name.size());
    return longest;
}();

// The rows ordered by name length: those of length n are rows[first[n]] up to rows[first[n + 1]].
struct ByLength {
    std::array<std::size_t, k_longest + 2> first{};
    std::array<const CommandEntry*, k_commands.size()> rows{};
};

constexpr ByLength k_by_length = [] {
    ByLength index;
    std::size_t next = 0;
    for (std::size_t length = 0; length <= k_longest; ++length) {
        index.first[length] = next;
        for (std::size_t row = 0; row < k_commands.size(); ++row) {
            if (k_commands[row].name.size() == length) index.rows[next++] = &k_commands[row];
        }
    }
    index.first[k_longest + 1] = next;
    return index;
}();

// Unrolled over the names of one length, each a constant, so that the compiler compares a few words
// against immediates, as a hand-written switch over the lengths would; stops at the first match.
template <std::size_t Length, std::size_t... Rows>
const CommandEntry* find_among(std::string_view name, std::index_sequence<Rows...>) {
    constexpr std::size_t first = k_by_length.first[Length];
    const CommandEntry* found = nullptr;
    (void)((std::memcmp(k_by_length.rows[first + Rows]->name.data(), name.data(), Length) == 0 &&
            (found = k_by_length.rows[first + Rows])) ||
           ...);
    return found;
}

template <std::size_t Length> const CommandEntry* find_of_length(std::string_view name) {
    return find_among<Length>(
        name, std::make_index_sequence<k_by_length.first[Length + 1] - k_by_length.first[Length]>{});
}

template <std::size_t... Lengths> constexpr auto finders(std::index_sequence<Lengths...>) {
    return std::array<const CommandEntry* (*)(std::string_view), sizeof...(Lengths)>{
        &find_of_length<Lengths>...};
}

constexpr auto k_finders = finders(std::make_index_sequence<k_longest + 1>{});

} // namespace

std::span<const CommandEntry> command_table() { return k_commands; }

const CommandEntry* find_command(std::string_view name) {
    if (name.size() >= k_finders.size()) return nullptr;
    return k_finders[name.size()](name);
}

std::span<const std::string_view> granted_command_names() { return k_granted; }

} // namespace velko::commands
