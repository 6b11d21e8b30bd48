# velko_embed_files(<target> HEADER <velko/.../name.hpp> NAMESPACE <ns> SYMBOL <name> FILES <f>...)
#
# Makes an INTERFACE target whose generated header holds the files' bytes, joined in the order given,
# as `inline constexpr std::string_view <ns>::<name>`. The header is regenerated when a file changes.
# Files are taken byte for byte, so any content (quotes, NULs, non-UTF-8) is safe to embed.
set(_velko_embed_script "${CMAKE_CURRENT_LIST_DIR}/embed_files_script.cmake")

function(velko_embed_files target)
  cmake_parse_arguments(ARG "" "HEADER;NAMESPACE;SYMBOL" "FILES" ${ARGN})
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}-embedded")
  set(out "${out_dir}/${ARG_HEADER}")
  set(inputs "")
  foreach(f ${ARG_FILES})
    get_filename_component(abs "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND inputs "${abs}")
  endforeach()
  string(REPLACE ";" "|" joined "${inputs}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" "-DOUT=${out}" "-DNAMESPACE=${ARG_NAMESPACE}" "-DSYMBOL=${ARG_SYMBOL}"
            "-DINPUTS=${joined}" -P "${_velko_embed_script}"
    DEPENDS ${inputs} "${_velko_embed_script}"
    COMMENT "Embedding ${ARG_SYMBOL}"
    VERBATIM)
  add_custom_target(${target}_generate DEPENDS "${out}")
  add_library(${target} INTERFACE)
  add_dependencies(${target} ${target}_generate)
  target_include_directories(${target} INTERFACE "${out_dir}")
endfunction()
