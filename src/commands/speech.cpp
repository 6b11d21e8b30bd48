#include "velko/commands/speech.hpp"

#include <atomic>

#include "velko/commands/speech_rules.hpp"
#include "velko/platform/process.hpp"

namespace velko::commands {

namespace {

using platform::ProcessSpec;
using platform::Stdio;

// Set once and never reset. `available` is stored before `probed`, so whoever sees `probed` also sees
// the answer; two first calls at once may both probe, and the later answer stays.
std::atomic<bool> probed{false};
std::atomic<bool> available{false};

void cancel_speech() {
    // Its own outcome is of no interest: the next utterance goes ahead either way.
    (void)platform::run_and_wait(ProcessSpec{.argv = {"spd-say", "-C"}});
}

} // namespace

bool probe_speech_tool() {
    auto outcome = platform::run_and_wait(ProcessSpec{
        .argv = {"which", "spd-say"}, .stdout_mode = Stdio::Discard, .stderr_mode = Stdio::Discard});
    return outcome && outcome->exit_code == 0;
}

bool cached_speech_availability() {
    if (!probed.load()) {
        available.store(probe_speech_tool());
        probed.store(true);
    }
    return available.load();
}

void stop_speech() {
    if (probe_speech_tool()) cancel_speech();
}

Result<void> speak(std::string_view text, std::optional<std::string_view> lang, float rate) {
    if (!probe_speech_tool()) return fail("no tts backend");
    std::string_view cut = cut_to_scalar_values(text, speech_text_limit);
    if (is_unicode_blank(cut)) return {};
    cancel_speech();
    return platform::spawn_detached(ProcessSpec{.argv = speech_arguments(cut, lang, rate),
                                                .stdout_mode = Stdio::Discard,
                                                .stderr_mode = Stdio::Discard});
}

} // namespace velko::commands
