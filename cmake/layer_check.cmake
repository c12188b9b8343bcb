# Checks that the sources of one layer include only the layers it may, and writes STAMP when
# they do. Run as a script:
#   cmake -DLAYER=door -DALLOWED=door,drivers -DSOURCE_DIR=<tree> [-DSTAMP=<file>]
#         -P layer_check.cmake
# Every .cpp and .h under SOURCE_DIR/LAYER is read. An include is against the layers when
#   - it is quoted and has a path ("x/y.h") whose first folder is not among ALLOWED,
#   - it is in angle brackets and its first folder is a folder of SOURCE_DIR not among ALLOWED
#     (the tree's root is on every include path, so <door/door.h> reaches the door too), or
#   - it climbs with "..".
# A quoted bare name ("y.h") is the layer's own header and passes. Every include against the
# layers is reported with its file, and the script then fails.
foreach(var LAYER ALLOWED SOURCE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "layer_check.cmake needs -D${var}=...")
  endif()
endforeach()
string(REPLACE "," ";" allowed "${ALLOWED}")

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${LAYER}/*.cpp"
     "${SOURCE_DIR}/${LAYER}/*.h")
list(SORT files)
set(problems "")
foreach(file ${files})
  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
      continue()
    endif()
    set(quoted OFF)
    if(CMAKE_MATCH_1 STREQUAL "\"")
      set(quoted ON)
    endif()
    set(path "${CMAKE_MATCH_2}")
    set(wrong OFF)
    if(path MATCHES "(^|/)\\.\\.(/|$)")
      set(wrong ON)
    elseif(path MATCHES "^([^/]+)/")
      set(top "${CMAKE_MATCH_1}")
      list(FIND allowed "${top}" at)
      if(at EQUAL -1 AND (quoted OR IS_DIRECTORY "${SOURCE_DIR}/${top}"))
        set(wrong ON)
      endif()
    endif()
    if(wrong)
      string(APPEND problems "\n  ${file}: ${line}")
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "${LAYER}/ includes against the layers; it may include ${ALLOWED} only:"
                      "${problems}")
endif()
if(DEFINED STAMP)
  file(WRITE "${STAMP}" "${ALLOWED}\n")
endif()
