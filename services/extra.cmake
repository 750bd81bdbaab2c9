# Included by jz_folder_library for jz_services: the servers the program talks to, named at configure time.
# The defaults are placeholders that never resolve (.invalid is reserved, 192.0.2.0/24 is for documentation),
# so a build names no one's server unless it is told to. Only config.cpp sees the values: changing them
# rebuilds that one file.
set(KESTRANE_UPDATE_URL "http://update.kestrane.invalid:80" CACHE STRING
    "Base URL of the update server (heartbeat, firmware repository, update detection, crash reports); no trailing /")
set(KESTRANE_FALLBACK_URL "http://192.0.2.10:80" CACHE STRING
    "Base URL of the fallback server used while the update server does not answer; no trailing /")
foreach(var KESTRANE_UPDATE_URL KESTRANE_FALLBACK_URL)
  # Paths are appended beginning with "/"; the value becomes a C++ string literal as it stands.
  if("${${var}}" STREQUAL "" OR "${${var}}" MATCHES "/$" OR "${${var}}" MATCHES "[\"\\\\ \t\r\n]")
    message(FATAL_ERROR "${var} \"${${var}}\": give a base URL without a trailing \"/\", blanks, quotes or "
                        "backslashes, as http://host:80")
  endif()
endforeach()
set_source_files_properties(${JZ_ROOT}/services/config.cpp PROPERTIES COMPILE_DEFINITIONS
                            "KESTRANE_UPDATE_URL=\"${KESTRANE_UPDATE_URL}\";KESTRANE_FALLBACK_URL=\"${KESTRANE_FALLBACK_URL}\"")
