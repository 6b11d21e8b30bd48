// The application's page command handler and the own-page check.
//
// Threads: dispatch_command runs on the thread the framework delivers page calls on (the main
// thread); its synchronous commands finish there before it returns, its asynchronous ones run as
// tasks on the framework's shared runtime. is_own_page only reads and may run on any thread.
#pragma once

#include "velko/framework/handles.hpp"
#include "velko/framework/invocation.hpp"

namespace velko::commands {

// Answers a known command, or returns false without answering for any other name, so that the
// framework rejects the call as not found.
bool dispatch_command(framework::Invocation invocation);

// True when the window is labelled "main" and its web view shows an https page on the built-in panel
// URL's host.
bool is_own_page(const framework::Window& window);

} // namespace velko::commands
