cmake_minimum_required(VERSION 3.25)
# The layering check: every #include of the tree under ROOT against the table of which
# folder may use which. Run as
#   cmake -DROOT=<tree> [-DEXPECT=<file>] -P check_layers.cmake
# Without EXPECT it fails on the first wrong include and lists all of them. With EXPECT
# (a file of expected violations, one "path:line: what" per line) it passes only when the
# violations are exactly those: the check's own test on a tree of deliberate faults.

# folder -> the folders its files may include (its own always).
set(uses_errors   "")
set(uses_codepage "")
set(uses_console  "errors")
set(uses_files    "console;errors")
set(uses_terminal "console;errors;codepage")
set(uses_calc     "files;console;errors")
set(uses_sky      "")                                        # ERFA only
set(uses_chart     "")                                         # pure drawing
set(uses_almanac   "chart;calc;files;console;errors;codepage;sky")
set(uses_catalogue "almanac;chart;calc;files;console;errors;codepage;sky")  # never the terminal
set(uses_link      "almanac;chart;calc;files;console;errors;codepage;sky")  # never the tool
# Files that wire the layers together for a run may also reach the terminal backend.
set(wiring_files "calc/main.cpp;calc/run.cpp")
# The console model never sees a file descriptor, a thread or a signal.
set(forbidden_console
    "unistd.h;fcntl.h;termios.h;poll.h;pthread.h;signal.h;csignal;thread;sys/.*")
set(forbidden_errors "unistd.h;fcntl.h;termios.h;poll.h;pthread.h;signal.h;csignal;sys/.*")
set(forbidden_codepage ${forbidden_errors})
# The astronomy is pure functions of the numbers passed in: no files, no clock, no options.
set(forbidden_sky
    "${forbidden_errors};thread;ctime;chrono;cstdio;stdio.h;fstream;iostream;getopt.h")

# The chart draws from the numbers it is given: no files, no clock, no options, no
# descriptors (it formats its numbers with snprintf).
set(forbidden_chart "${forbidden_errors};thread;ctime;chrono;fstream;iostream;getopt.h")

set(forbidden_why_console "never uses system descriptors")
set(forbidden_why_errors ${forbidden_why_console})
set(forbidden_why_codepage ${forbidden_why_console})
set(forbidden_why_sky "reads no file, clock or option")
set(forbidden_why_chart ${forbidden_why_sky})

set(layers errors codepage console files terminal calc sky chart almanac catalogue link)
set(found "")
foreach(layer ${layers})
  file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(rel ${sources})
    set(allowed ${layer} ${uses_${layer}})
    if(rel IN_LIST wiring_files)
      list(APPEND allowed terminal)
    endif()
    file(STRINGS ${ROOT}/${rel} lines)
    set(n 0)
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/[^\"]+\"")
        set(target ${CMAKE_MATCH_1})
        if(target IN_LIST layers AND NOT target IN_LIST allowed)
          string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" what "${line}")
          string(REPLACE ";" " " may "${uses_${layer}}")
          list(APPEND found "${rel}:${n}: ${what} (${layer}/ may use: ${may})")
        endif()
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
        set(header ${CMAKE_MATCH_1})
        foreach(pattern ${forbidden_${layer}})
          if(header MATCHES "^${pattern}$")
            list(APPEND found "${rel}:${n}: <${header}> (${layer}/ ${forbidden_why_${layer}})")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endforeach()

list(SORT found)
if(DEFINED EXPECT)
  file(STRINGS ${EXPECT} expected)
  list(SORT expected)
  if(NOT "${found}" STREQUAL "${expected}")
    string(REPLACE ";" "\n  " f "${found}")
    string(REPLACE ";" "\n  " e "${expected}")
    message(FATAL_ERROR "layering check found:\n  ${f}\nexpected:\n  ${e}")
  endif()
  message(STATUS "layering check caught every planted fault")
elseif(found)
  string(REPLACE ";" "\n  " f "${found}")
  message(FATAL_ERROR "includes that break the layers:\n  ${f}")
endif()
