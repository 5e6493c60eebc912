# The Debian packages of a piece of the project, read from packages.list (the one list), for the
# messages that say what a missing package leaves out or stops.

# Sets VAR to the packages of PIECE, separated by spaces, the optional marks dropped.
function(clocktst_packages piece var)
  file(STRINGS ${PROJECT_SOURCE_DIR}/packages.list line REGEX "^${piece}:")
  if(NOT line)
    message(FATAL_ERROR "packages.list names no piece '${piece}'")
  endif()
  string(REGEX REPLACE "^${piece}: *" "" line "${line}")
  string(REPLACE "?" "" line "${line}")
  set(${var} "${line}" PARENT_SCOPE)
endfunction()

# Says once, in one line, that WHAT is left out for want of PACKAGES (which packages.list must
# name: the message never sends anyone to a package the list does not have). The set-up script
# shows these lines.
function(clocktst_left_out what packages)
  file(READ ${PROJECT_SOURCE_DIR}/packages.list list)
  foreach(package IN LISTS packages)
    string(REGEX MATCH "[: ]${package}[? \n]" named "${list}")
    if(NOT named)
      message(FATAL_ERROR "packages.list does not name ${package}")
    endif()
  endforeach()
  list(JOIN packages " " packages)
  message(STATUS "Left out: ${what} (install ${packages})")
endfunction()

# Stops the configuration: the console itself needs what is missing.
function(clocktst_console_needs what)
  clocktst_packages(console packages)
  message(FATAL_ERROR "The console needs ${what}. On Debian 12: apt-get install ${packages} "
                      "(or run ./build.sh as root, which installs what is missing)")
endfunction()
