# The browser's native-messaging host manifest for orvex.exe: a JSON file
# beside the program whose "path" is relative to the manifest's own folder,
# so that it holds wherever the programs are installed.
#
# Included by the build, or run as a script to write one manifest:
#   cmake -DNAME=<host name> -DORIGINS=<origin>[;<origin>...] -DOUTPUT=<file>
#         -P cmake/OrvexNativeHost.cmake

set(ORVEX_NATIVE_HOST_MANIFEST orvex-native-host.json)

# orvex_native_host_manifest(<output file> <host name> <origins list>)
function(orvex_native_host_manifest output name origins)
  # What the browsers accept: lower-case letters, digits and "_" in parts
  # joined by single dots; each origin an extension's, with its closing slash.
  if(NOT name MATCHES "^[a-z0-9_]+(\\.[a-z0-9_]+)*$")
    message(FATAL_ERROR "native-messaging host name \"${name}\": use lower-case letters, "
                        "digits and \"_\", in parts joined by single dots")
  endif()
  if(origins STREQUAL "")
    message(FATAL_ERROR "native-messaging host ${name}: no extension origin given")
  endif()
  set(quoted)
  foreach(origin IN LISTS origins)
    if(NOT origin MATCHES "^chrome-extension://[a-p]+/$")
      message(FATAL_ERROR "extension origin \"${origin}\": expected chrome-extension://<id>/")
    endif()
    list(APPEND quoted "\"${origin}\"")
  endforeach()
  list(JOIN quoted ", " quoted)
  file(WRITE ${output} "{
  \"name\": \"${name}\",
  \"description\": \"Orvex connection program\",
  \"path\": \"orvex.exe\",
  \"type\": \"stdio\",
  \"allowed_origins\": [${quoted}]
}
")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  orvex_native_host_manifest("${OUTPUT}" "${NAME}" "${ORIGINS}")
endif()
