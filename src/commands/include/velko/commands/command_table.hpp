// The shell's page commands, in one table: each name with the body that answers it and the thread it
// runs on. The dispatcher looks names up in it, and the capability set grants what it names.
//
// Thread-safe: the table is a constant; the lookups only read it.
#pragma once

#include <span>
#include <string_view>

#include "velko/framework/invocation.hpp"

namespace velko::commands {

enum class CommandThread {
    // Inside the dispatcher's call, on the thread that delivers page calls; answers before it returns.
    Main,
    // Moved with its invocation into a task on the framework's shared runtime.
    Task,
};

struct CommandEntry {
    std::string_view name;
    // A task's body takes the invocation over; a main-thread body may leave it to the dispatcher.
    void (*body)(framework::Invocation& call);
    CommandThread thread;
};

// Every command of the shell, once each.
std::span<const CommandEntry> command_table();

// The command the name names: an exact, case-sensitive match over the whole name. Anything else,
// the names that the capability set grants without a handler among them, is none (nullptr).
const CommandEntry* find_command(std::string_view name);

// What the capability set grants to the shell's pages: every name of the table, then the names a
// page may call that have no handler, so that such a call passes the check and is answered as
// unknown.
std::span<const std::string_view> granted_command_names();

} // namespace velko::commands
