# Included by jz_folder_library for jz_services: the servers the program talks to, named and checked at
# configure time (server_urls.cmake). Only config.cpp sees the values: changing them rebuilds that one file.
include(${JZ_ROOT}/services/server_urls.cmake)
set_source_files_properties(${JZ_ROOT}/services/config.cpp PROPERTIES COMPILE_DEFINITIONS
                            "KESTRANE_UPDATE_URL=\"${KESTRANE_UPDATE_URL}\";KESTRANE_FALLBACK_URL=\"${KESTRANE_FALLBACK_URL}\"")
