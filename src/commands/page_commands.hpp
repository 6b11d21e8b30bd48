// The command bodies behind dispatch_command. A synchronous one answers its invocation before it
// returns; an asynchronous one is the body of its task.
#pragma once

#include "velko/framework/invocation.hpp"

namespace velko::commands {

void tts_available(framework::Invocation& call);
void tts_speak(framework::Invocation& call);
void tts_stop(framework::Invocation& call);

void app_ready(framework::Invocation& call);
void gate_open(framework::Invocation& call);
void open_app_window(framework::Invocation& call);

void update_begin(framework::Invocation& call);
void update_chunk(framework::Invocation& call);
void update_install(framework::Invocation& call);

void window_ctl(framework::Invocation call);
void open_window(framework::Invocation call);

} // namespace velko::commands
