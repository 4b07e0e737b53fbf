# Run by cpack after it made the packages (CPACK_POST_BUILD_SCRIPTS).
# CPack's DEB generator adds a postinst and a postrm that run ldconfig as
# soon as a shared object lies in or below /usr/lib. The Vamp plugin in
# /usr/lib/vamp is loaded by its hosts, not found by the dynamic linker, so
# those scripts have nothing to do: each package is rebuilt without them.
# Any other maintainer script stops the build.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/without-ldconfig")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  set(dropped "")
  foreach(script postinst postrm)
    set(path "${tree}/DEBIAN/${script}")
    if(EXISTS "${path}")
      file(READ "${path}" text)
      string(REGEX REPLACE "#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|ldconfig|fi|[ \t\n]" ""
             rest "${text}")
      if(NOT rest STREQUAL "")
        message(FATAL_ERROR "${deb}: ${script} does more than run ldconfig:\n${text}")
      endif()
      file(REMOVE "${path}")
      list(APPEND dropped ${script})
    endif()
  endforeach()
  if(dropped)
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${deb}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    message(STATUS "${deb}: dropped CPack's ldconfig call (${dropped})")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
