# Warning and sanitizer flags for the project's own targets (not for third-party headers, which
# come in through pkg-config's -isystem paths).
add_library(velko_warnings INTERFACE)
target_compile_options(velko_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wimplicit-fallthrough -Wformat=2 -Wmissing-declarations)
if(VELKO_WERROR)
  target_compile_options(velko_warnings INTERFACE -Werror)
endif()
if(VELKO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VELKO_TSAN)
  if(VELKO_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer cannot share a build")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
