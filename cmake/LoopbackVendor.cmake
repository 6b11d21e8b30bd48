# The demo and test builds: the vendor origin is a loopback HTTPS server on a port picked when the
# build is first configured, with a self-made certificate that only this build trusts.
set(_dir "${CMAKE_BINARY_DIR}/loopback")
if(NOT VELKO_LOOPBACK_PORT)
  execute_process(
    COMMAND python3 -c "import socket; s=socket.socket(); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])"
    OUTPUT_VARIABLE _port OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(VELKO_LOOPBACK_PORT "${_port}" CACHE STRING "Port of the loopback vendor origin" FORCE)
endif()
if(NOT EXISTS "${_dir}/cert.pem")
  file(MAKE_DIRECTORY "${_dir}")
  execute_process(
    COMMAND openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost"
            -addext "subjectAltName=DNS:localhost,DNS:*.localhost,IP:127.0.0.1"
            -keyout "${_dir}/key.pem" -out "${_dir}/cert.pem"
    OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
set(VELKO_VENDOR_ORIGIN "https://localhost:${VELKO_LOOPBACK_PORT}" CACHE STRING "" FORCE)
set(VELKO_VENDOR_DOMAIN "localhost" CACHE STRING "" FORCE)
set(VELKO_SECOND_VENDOR_HOST "127.0.0.1:${VELKO_LOOPBACK_PORT}" CACHE STRING "" FORCE)
set(VELKO_TEST_TLS_CERT "${_dir}/cert.pem" CACHE FILEPATH "" FORCE)
set(VELKO_LOOPBACK_KEY "${_dir}/key.pem")
message(STATUS "Loopback vendor origin: ${VELKO_VENDOR_ORIGIN}")
