# The servers the program talks to, named at configure time, and the one form the program takes them in:
# "http://" + host + ":80", no path and no trailing "/" (paths beginning with "/" are appended to it). The
# update server is named by a host name, the fallback by an IPv4 address. Any other value stops the
# configuration here, rather than building a program whose every request goes nowhere.
# The defaults are placeholders that never resolve (.invalid is reserved, 192.0.2.0/24 is for documentation),
# so a build names no one's server unless it is told to.
set(KESTRANE_UPDATE_URL "http://update.kestrane.invalid:80" CACHE STRING
    "Base URL of the update server (heartbeat, firmware repository, update detection, crash reports): http://<host>:80")
set(KESTRANE_FALLBACK_URL "http://192.0.2.10:80" CACHE STRING
    "Base URL of the fallback server used while the update server does not answer: http://<IPv4 address>:80")

function(jz_refuse_server_url var form)
  message(FATAL_ERROR "${var} \"${${var}}\" is not a server address the program can use: give ${form} "
                      "(HTTP, the port 80 written out, no path, no trailing \"/\")")
endfunction()

# A host name: labels of letters, digits and "-", joined by single dots.
if(NOT KESTRANE_UPDATE_URL MATCHES "^http://[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*:80$")
  jz_refuse_server_url(KESTRANE_UPDATE_URL "http://<host name>:80, as http://update.example.com:80")
endif()
if(KESTRANE_FALLBACK_URL MATCHES "^http://([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+):80$")
  set(octets ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})  # the next match resets them
  foreach(octet ${octets})
    if(octet GREATER 255 OR octet MATCHES "^0[0-9]")
      jz_refuse_server_url(KESTRANE_FALLBACK_URL "http://<IPv4 address>:80, as http://203.0.113.5:80")
    endif()
  endforeach()
else()
  jz_refuse_server_url(KESTRANE_FALLBACK_URL "http://<IPv4 address>:80, as http://203.0.113.5:80")
endif()
