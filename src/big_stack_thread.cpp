#include "velko/shell/big_stack_thread.hpp"

#include <pthread.h>
#include <string>

#include "velko/platform/fatal.hpp"
#include "velko/platform/os_error.hpp"

namespace velko::shell {

namespace {

struct ThreadStart {
    const char* name;
    std::function<void()> body;
};

void* thread_main(void* raw) {
    auto* start = static_cast<ThreadStart*>(raw);
    // Only for debuggers and `top`; a name that does not fit is cut by the kernel's rules.
    pthread_setname_np(pthread_self(), start->name);
    start->body();
    return nullptr;
}

Result<void> failure(int error) {
    return fail(std::string("unable to create thread with 8MiB stack: ") +
                velko::platform::os_error_text(error));
}

} // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_size, const char* name, std::function<void()> body) {
    ThreadStart start{name, std::move(body)};
    pthread_attr_t attr;
    if (int error = pthread_attr_init(&attr); error != 0) return failure(error);
    int error = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attr, thread_main, &start);
    pthread_attr_destroy(&attr);
    if (error != 0) return failure(error);
    if (int join_error = pthread_join(thread, nullptr); join_error != 0)
        velko::platform::fatal(std::string("unable to wait for a thread: ") +
                               velko::platform::os_error_text(join_error));
    return {};
}

} // namespace velko::shell
