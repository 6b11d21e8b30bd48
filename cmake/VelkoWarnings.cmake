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
  # float-cast-overflow is not part of "undefined": a page's number converted to a narrower type is
  # exactly where it bites.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

if(VELKO_TSAN)
  if(VELKO_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer cannot share a build")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
