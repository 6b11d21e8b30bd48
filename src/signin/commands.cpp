#include "velko/signin_app/commands.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "velko/framework/runtime.hpp"
#include "velko/platform/url.hpp"
#include "velko/signin/signin_dir.hpp"
#include "velko/signin/signout.hpp"
#include "velko/signin_app/jobs.hpp"
#include "velko/signin_app/last_seen.hpp"

namespace velko::signin_app {

using framework::Invocation;
using signin::SigninOutcome;

namespace {

using Forgotten = Result<bool, SigninOutcome>;
using Written = Result<void, SigninOutcome>;

std::string word(SigninOutcome outcome) { return std::string(signin::outcome_word(outcome)); }

// Resolves with true, or rejects with the job's word; a job that gave no result is "worker".
void answer_written(Invocation& call, std::optional<Written> result) {
    if (!result)
        call.reject(word(SigninOutcome::Worker));
    else if (*result)
        call.resolve(true);
    else
        call.reject(word(result->error()));
}

using WrittenJob = Written (*)(std::filesystem::path dir, std::string text);

// The common body of mint and share: the argument (the framework's rejection when it is missing or
// not a string), the own page, the switch, then the job on the blocking pool.
void run_written_job(Invocation call, const PanelPage& page, std::string_view key, WrittenJob job) {
    auto text = call.required_string(key);
    if (!text) {
        call.reject(std::move(text).error());
        return;
    }
    if (!page.is_own_page(call.window())) {
        call.reject(word(SigninOutcome::No));
        return;
    }
    if (!signin::shared_signin_enabled()) {
        call.resolve(false);
        return;
    }
    framework::Runtime::shared().spawn_blocking<Written>(
        [job, dir = signin::signin_dir(), text = std::move(*text)]() mutable {
            return job(std::move(dir), std::move(text));
        },
        [call = std::move(call)](std::optional<Written> result) mutable {
            answer_written(call, std::move(result));
        });
}

// The forget step of both forget commands. `then` runs once with the removed flag or the word: at once
// when shared sign-in is off, otherwise on a worker after the job, which the caller's worker does not
// wait for.
void run_signin_forget(std::move_only_function<void(Forgotten)> then) {
    if (!signin::shared_signin_enabled()) {
        then(false);
        return;
    }
    framework::Runtime::shared().spawn_blocking<Forgotten>(
        [dir = signin::signin_dir()]() mutable { return signin_forget_job(std::move(dir)); },
        [then = std::move(then)](std::optional<Forgotten> result) mutable {
            then(result ? std::move(*result) : Forgotten(Unexpected(SigninOutcome::Worker)));
        });
}

} // namespace

void signin_state(Invocation call, PanelPage page) {
    if (!page.is_own_page(call.window())) {
        call.reject(word(SigninOutcome::No));
        return;
    }
    if (!signin::shared_signin_enabled()) {
        call.resolve(nlohmann::json{{"signed_in", false}});
        return;
    }
    // The Secret Service may hold the read up for as long as its unlock prompt stays open.
    framework::Runtime::shared().spawn_blocking<bool>(
        [] {
            // A store that cannot be read counts as signed out.
            auto record = signin::read_shared_record(signin::vault_target());
            return record && record->has_value();
        },
        [call = std::move(call)](std::optional<bool> signed_in) mutable {
            call.resolve(nlohmann::json{{"signed_in", signed_in.value_or(false)}});
        });
}

void signin_mint(Invocation call, PanelPage page) {
    run_written_job(std::move(call), page, "access", signin_mint_job);
}

void signin_share(Invocation call, PanelPage page) {
    run_written_job(std::move(call), page, "ticket", signin_adopt_job);
}

void signin_forget(Invocation call) {
    run_signin_forget([call = std::move(call)](Forgotten removed) mutable {
        if (removed)
            call.resolve(*removed);
        else
            call.reject(word(removed.error()));
    });
}

void signin_forget_here(Invocation call, PanelPage page) {
    if (!page.is_own_page(call.window())) {
        call.reject(word(SigninOutcome::No));
        return;
    }
    run_signin_forget([call = std::move(call), page](Forgotten removed) mutable {
        if (!removed) {
            // Nothing else happens: the page keeps its browsing data and the last-seen value stays.
            call.reject(word(removed.error()));
            return;
        }
        // The marker this very sign-out advanced is seen already, so this shell's own watcher does
        // not take it for a sign-out made elsewhere.
        last_seen_signout.store(signin::read_signed_out_at(signin::signin_dir()));
        signin::signin_log("forget: this app clears its cookies now");
        auto webview = call.webview();
        (void)webview.clear_all_browsing_data();
        if (auto panel = platform::Url::parse(page.url)) (void)webview.navigate(*panel);
        call.resolve(*removed);
    });
}

} // namespace velko::signin_app
