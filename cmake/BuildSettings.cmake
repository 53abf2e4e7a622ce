# Derives everything else from the service origin and writes the settings header.
if(NOT ZT_SERVICE_ORIGIN MATCHES "^https://([a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+)(:([0-9]+))?$")
  message(FATAL_ERROR "ZT_SERVICE_ORIGIN must be https://<domain>[:port], got '${ZT_SERVICE_ORIGIN}'")
endif()
set(ZT_SERVICE_DOMAIN "${CMAKE_MATCH_1}")
if(CMAKE_MATCH_6)
  set(ZT_SERVICE_PORT "${CMAKE_MATCH_6}")
else()
  set(ZT_SERVICE_PORT 443)
endif()
if(NOT ZT_STORAGE_SUFFIX MATCHES "^\\.[a-z0-9.-]+$")
  message(FATAL_ERROR "ZT_STORAGE_SUFFIX must start with a dot, got '${ZT_STORAGE_SUFFIX}'")
endif()
set(ZT_DASHBOARD_URL "${ZT_SERVICE_ORIGIN}/dashboard")

# Bundle identifier: domain labels reversed, then "desktop".
string(REPLACE "." ";" _labels "${ZT_SERVICE_DOMAIN}")
list(REVERSE _labels)
list(APPEND _labels desktop)
list(JOIN _labels "." ZT_BUNDLE_ID)

set(ZT_DEV_CERT_PEM "")
if(ZT_DEV_CERT)
  set(_certdir ${CMAKE_BINARY_DIR}/devcert)
  if(NOT EXISTS ${_certdir}/cert.pem OR NOT EXISTS ${_certdir}/key.pem)
    find_program(OPENSSL openssl REQUIRED)
    file(MAKE_DIRECTORY ${_certdir})
    execute_process(
      COMMAND ${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days 825
        -keyout ${_certdir}/key.pem -out ${_certdir}/cert.pem
        -subj "/CN=${ZT_SERVICE_DOMAIN}"
        -addext "subjectAltName=DNS:${ZT_SERVICE_DOMAIN},DNS:*.${ZT_SERVICE_DOMAIN},DNS:*${ZT_STORAGE_SUFFIX},DNS:localhost,IP:127.0.0.1,IP:::1"
        -addext "basicConstraints=critical,CA:FALSE"
        -addext "extendedKeyUsage=serverAuth"
      RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "openssl could not generate the dev certificate")
    endif()
  endif()
  file(READ ${_certdir}/cert.pem ZT_DEV_CERT_PEM)
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
message(STATUS "Service origin ${ZT_SERVICE_ORIGIN}, bundle id ${ZT_BUNDLE_ID}")

# The window icon: 32 by 32 pixels of 8-bit RGBA, built into the executable.
file(READ ${CMAKE_SOURCE_DIR}/icons/32x32.rgba _icon HEX)
string(LENGTH "${_icon}" _icon_len)
if(NOT _icon_len EQUAL 8192)
  message(FATAL_ERROR "icons/32x32.rgba must hold 4096 bytes (32x32 RGBA)")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," ZT_WINDOW_ICON_BYTES "${_icon}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/window_icon.cpp.in
               ${CMAKE_BINARY_DIR}/generated/window_icon.cpp @ONLY)

# Certificate authorities for the program's own HTTPS client, from the system's bundle.
set(ZT_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH "PEM bundle of trusted authorities, built in")
if(NOT EXISTS "${ZT_CA_BUNDLE}")
  message(FATAL_ERROR "no CA bundle at ${ZT_CA_BUNDLE} (Debian: apt install ca-certificates)")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/ca_bundle.S.in ${CMAKE_BINARY_DIR}/generated/ca_bundle.S @ONLY)
