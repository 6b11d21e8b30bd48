#include "page_commands.hpp"
#include "velko/commands/speech.hpp"

namespace velko::commands {

void tts_available(framework::Invocation& call) { call.resolve(cached_speech_availability()); }

void tts_stop(framework::Invocation& call) {
    stop_speech();
    call.resolve(nullptr);
}

void tts_speak(framework::Invocation& call) {
    auto text = call.required_string("text");
    if (!text) return (void)call.reject(std::move(text.error()));
    auto lang = call.optional_string("lang");
    if (!lang) return (void)call.reject(std::move(lang.error()));
    auto rate = call.optional_f32("rate");
    if (!rate) return (void)call.reject(std::move(rate.error()));

    auto spoken =
        speak(*text, *lang ? std::optional<std::string_view>(**lang) : std::nullopt, rate->value_or(1.0f));
    if (!spoken) return (void)call.reject(std::move(spoken.error()));
    call.resolve(nullptr);
}

} // namespace velko::commands
