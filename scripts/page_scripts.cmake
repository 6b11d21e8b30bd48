# velko_configure_page_scripts(<out_dir> <vendor_domain> <browser_panel>)
#
# Writes speech_bridge.js and scope_guard.js into <out_dir> with the two settings filled in. Each
# value lands inside a JavaScript string literal, so it is checked here rather than escaped: a value
# that is not a plain lower-case host name, or not a plain path segment, fails the configure step.
#
# Also runs as a script, for tests of the checks:
#   cmake -DOUT_DIR=<dir> -DVELKO_VENDOR_DOMAIN=<host> -DVELKO_BROWSER_PANEL=<segment> -P page_scripts.cmake
function(velko_configure_page_scripts out_dir vendor_domain browser_panel)
  # Compared with host names as the URL parser gives them: lower case, international names in their
  # ASCII form.
  if(NOT vendor_domain MATCHES "^[a-z0-9_-]+(\\.[a-z0-9_-]+)*$")
    message(FATAL_ERROR
      "VELKO_VENDOR_DOMAIN must be a host name in lower case, given in its ASCII (xn--) form for an "
      "international name, without scheme, port or path; it is \"${vendor_domain}\"")
  endif()
  # Compared with a path segment as the URL parser serializes it, so only characters that it leaves
  # unchanged are taken.
  if(NOT browser_panel MATCHES "^[A-Za-z0-9._~!$&()*+,;=:@-]+$" OR browser_panel STREQUAL "."
     OR browser_panel STREQUAL "..")
    message(FATAL_ERROR
      "VELKO_BROWSER_PANEL must be one path segment of letters, digits and -._~!$&()*+,;=:@ "
      "(not . or ..); it is \"${browser_panel}\"")
  endif()
  set(VELKO_VENDOR_DOMAIN "${vendor_domain}")
  set(VELKO_BROWSER_PANEL "${browser_panel}")
  foreach(name speech_bridge.js scope_guard.js)
    configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}" "${out_dir}/${name}" @ONLY)
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  velko_configure_page_scripts("${OUT_DIR}" "${VELKO_VENDOR_DOMAIN}" "${VELKO_BROWSER_PANEL}")
endif()
