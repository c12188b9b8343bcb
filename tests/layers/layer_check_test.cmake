# The layer check (cmake/layer_check.cmake) on small trees, one per case: the case's lines go
# into one file of a layer beside includes that are fine, and the check must pass, or fail and
# name exactly the line the case says. Run as
#   cmake -DCHECK=<layer_check.cmake> -DWORK=<scratch directory> -P layer_check_test.cmake
set(failures "")
set(count 0)

# check_case(<what> LAYER <layer> ALLOWED <a,b> FILE <name> LINES <line>... [FAILS_ON <line>])
function(check_case what)
  cmake_parse_arguments(c "" "LAYER;ALLOWED;FILE;FAILS_ON" "LINES" ${ARGN})
  math(EXPR n "${count} + 1")
  set(count ${n} PARENT_SCOPE)
  set(tree ${WORK}/${n})
  file(REMOVE_RECURSE ${tree})
  foreach(folder drivers door app sysop directory tests)
    file(MAKE_DIRECTORY ${tree}/${folder})
  endforeach()
  string(JOIN "\n" body ${c_LINES})
  file(WRITE ${tree}/${c_LAYER}/${c_FILE}
       "#include \"${c_LAYER}/own.h\"\n#include <string>\n#include \"own.h\"\n${body}\nint x;\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DLAYER=${c_LAYER} -DALLOWED=${c_ALLOWED} -DSOURCE_DIR=${tree}
            -DSTAMP=${tree}/ok -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(problem "")
  if(NOT DEFINED c_FAILS_ON)
    if(NOT rc EQUAL 0 OR NOT EXISTS ${tree}/ok)
      set(problem "should pass, failed (${rc}):\n${out}")
    endif()
  elseif(rc EQUAL 0 OR EXISTS ${tree}/ok)
    set(problem "should fail on ${c_FAILS_ON}, passed")
  else()
    # The line named, and no other: the file's name comes once in the report.
    string(FIND "${out}" "${c_LAYER}/${c_FILE}: ${c_FAILS_ON}" at)
    string(REPLACE "${c_LAYER}/${c_FILE}: " "" rest "${out}")
    string(LENGTH "${out}" before)
    string(LENGTH "${rest}" after)
    string(LENGTH "${c_LAYER}/${c_FILE}: " each)
    math(EXPR lines "(${before} - ${after}) / ${each}")
    if(at EQUAL -1 OR NOT lines EQUAL 1)
      set(problem "should fail on ${c_FAILS_ON} alone, said:\n${out}")
    endif()
  endif()
  if(problem)
    set(failures "${failures}\n${what}: ${problem}" PARENT_SCOPE)
  endif()
endfunction()

check_case("a layer includes itself, the layers below and the system"
  LAYER door ALLOWED door,drivers FILE input.cpp
  LINES [=[#include "drivers/clock.h"]=] [=[#include <sys/stat.h>]=] [=[#include <CLI/CLI.hpp>]=])
check_case("drivers reaching up to the door"
  LAYER drivers ALLOWED drivers FILE line.cpp
  LINES [=[#include "drivers/clock.h"]=] [=[#include "door/door.h"]=]
  FAILS_ON [=[#include "door/door.h"]=])
check_case("a header reaching up two layers"
  LAYER drivers ALLOWED drivers FILE line.h
  LINES [=[#include "app/bbs_app.h"]=]
  FAILS_ON [=[#include "app/bbs_app.h"]=])
check_case("the door reaching up to the app"
  LAYER door ALLOWED door,drivers FILE output.cpp
  LINES [=[#include "app/listing.h"]=]
  FAILS_ON [=[#include "app/listing.h"]=])
check_case("spaces around the hash"
  LAYER door ALLOWED door,drivers FILE output.cpp
  LINES [=[  #  include "app/listing.h"]=]
  FAILS_ON [=[  #  include "app/listing.h"]=])
check_case("angle brackets reach the tree too"
  LAYER drivers ALLOWED drivers FILE line.cpp
  LINES [=[#include <door/door.h>]=]
  FAILS_ON [=[#include <door/door.h>]=])
check_case("a relative path around the check"
  LAYER drivers ALLOWED drivers FILE line.cpp
  LINES [=[#include "../door/door.h"]=]
  FAILS_ON [=[#include "../door/door.h"]=])
check_case("a climb through the layer's own folder"
  LAYER drivers ALLOWED drivers FILE line.cpp
  LINES [=[#include "drivers/../door/door.h"]=]
  FAILS_ON [=[#include "drivers/../door/door.h"]=])
check_case("a folder of the tree that is no layer"
  LAYER drivers ALLOWED drivers FILE line.cpp
  LINES [=[#include "tests/support/fakes.h"]=]
  FAILS_ON [=[#include "tests/support/fakes.h"]=])
check_case("an include in a comment is none"
  LAYER drivers ALLOWED drivers FILE line.cpp
  LINES [=[// #include "door/door.h"]=] [=[int y;  // see door/door.h]=])
check_case("the sysop's tool as it is today"
  LAYER sysop ALLOWED sysop,app,door,drivers FILE import.cpp
  LINES [=[#include "door/errors.h"]=] [=[#include "app/records.h"]=])
# The table grown by a directory layer below app and sysop, with sysop off the door.
check_case("a directory layer reaching up to the door"
  LAYER directory ALLOWED directory,drivers FILE records.cpp
  LINES [=[#include "drivers/file_io.h"]=] [=[#include "door/errors.h"]=]
  FAILS_ON [=[#include "door/errors.h"]=])
check_case("the sysop's tool once the door is no longer its"
  LAYER sysop ALLOWED sysop,directory,drivers FILE import.cpp
  LINES [=[#include "directory/records.h"]=] [=[#include "door/errors.h"]=]
  FAILS_ON [=[#include "door/errors.h"]=])

if(failures)
  message(FATAL_ERROR "layer check cases failed:${failures}")
endif()
message(STATUS "${count} layer check cases as expected")
