// The speech commands' work: the speech tool, its probe, and the one cached availability answer.
//
// Thread-safe. Each call blocks its thread while the probe and the cancel run last; a speech run is
// never waited for.
#pragma once

#include <optional>
#include <string_view>

#include "velko/platform/result.hpp"

namespace velko::commands {

// Whether `which spd-say` can be started and ends with 0. Asked anew on every call.
bool probe_speech_tool();

// The probe's first answer, kept for the rest of the process (tts_available).
bool cached_speech_availability();

// Cancels what the tool is saying, when the tool is there (tts_stop). Never fails.
void stop_speech();

// Speaks the first 400 scalar values of the text (tts_speak). Fails with "no tts backend" without
// the tool, or with the system's text when the speech run cannot be started.
Result<void> speak(std::string_view text, std::optional<std::string_view> lang, float rate);

} // namespace velko::commands
