# The layering check: every file of the tree that a folder library includes, by "" or <>,
# through ".." or not, must belong to that folder or one it links, directly or through
# the folders it links; the links, as
# CMake makes them, must have no loop; the views and the tools include no other view
# or tool; libmosquitto is included only by the head office's MQTT transport, SQLite and
# cpp-httplib only by the head office program's record and server; a Qt or Windows
# header only in gui/ and platform/win32/, where the toolkits belong.
#
#   cmake -DSOURCE_DIR=<tree> -DLINKS=<build>/folder_links.txt -P cmake/check_layering.cmake
#
# Prints one line a fault and fails when there is any.
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${LINKS}" lines)
set(folders)
foreach(line ${lines})
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${line}")
  set(folder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" linked)
  string(REPLACE " " ";" linked "${linked}")
  string(MAKE_C_IDENTIFIER "${folder}" id)
  set(direct_${id} ${linked})
  list(APPEND folders ${folder})
endforeach()

set(faults 0)
macro(fault text)
  message("layering: ${text}")
  math(EXPR faults "${faults} + 1")
endmacro()

# The folder a path in the tree belongs to: the longest folder library that holds it;
# the views and tools by their own two levels.
function(owner_of path out)
  set(best "")
  foreach(folder ${folders})
    string(LENGTH "${folder}" length)
    string(FIND "${path}/" "${folder}/" at)
    if(at EQUAL 0)
      string(LENGTH "${best}" best_length)
      if(length GREATER best_length)
        set(best "${folder}")
      endif()
    endif()
  endforeach()
  if(best STREQUAL "" AND "${path}/" MATCHES "^(gui|tools)/([^/]+)/")
    set(best "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
  endif()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Every folder reachable through the links, walking until nothing new comes; a folder
# that reaches itself sits on a loop.
foreach(folder ${folders})
  string(MAKE_C_IDENTIFIER "${folder}" id)
  set(reach ${direct_${id}})
  set(queue ${direct_${id}})
  while(queue)
    list(POP_FRONT queue next)
    string(MAKE_C_IDENTIFIER "${next}" next_id)
    if(NOT next IN_LIST folders)
      fault("${folder} links ${next}, which is no folder library")
      continue()
    endif()
    foreach(further ${direct_${next_id}})
      if(NOT further IN_LIST reach)
        list(APPEND reach ${further})
        list(APPEND queue ${further})
      endif()
    endforeach()
  endwhile()
  if(folder IN_LIST reach)
    fault("${folder} links itself through a loop")
  endif()
  set(reach_${id} ${reach})
endforeach()

# The toolkits' headers, in any spelling the compilers accept: Qt's class headers
# (<QWidget>, <QtCore/qstring.h>) and its lower-case ones (<qstring.h>), and the
# Windows SDK's, whose names Windows compares without case, in <> or "".
set(toolkit_header "^(q[a-z0-9_]*\\.h|qt[a-z0-9_]*/.*|windows\\.h|win[a-z0-9_]*\\.h|ws2[a-z0-9_]*\\.h|(shlobj|shellapi|shlwapi|commctrl|commdlg|dpapi|objbase|ole2|oleauto|setupapi|knownfolders|userenv|wtsapi32|wincrypt|ncrypt|bcrypt|iphlpapi|mswsock|fileapi|handleapi|synchapi|processthreadsapi|sysinfoapi|timezoneapi)\\.h)$")

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(FILTER sources EXCLUDE REGEX "^(build[^/]*|tests|bench|packaging|examples|out|dist)/")
foreach(source ${sources})
  get_filename_component(dir "${source}" DIRECTORY)
  owner_of("${dir}" from)
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(include ${includes})
    if(NOT include MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
      continue()
    endif()
    set(bracket "${CMAKE_MATCH_1}")
    set(named "${CMAKE_MATCH_2}")
    string(TOLOWER "${named}" lower)

    # Where the compiler finds the file: "" looks beside the includer first, then at
    # the tree's root like <>; a path through ".." is followed, not taken by its first
    # word, so "../presenters/x.h" counts as presenters.
    set(in_tree "")
    if(bracket STREQUAL "\"" AND EXISTS "${SOURCE_DIR}/${dir}/${named}")
      get_filename_component(found "${SOURCE_DIR}/${dir}/${named}" ABSOLUTE)
      set(in_tree "${found}")
    elseif(EXISTS "${SOURCE_DIR}/${named}")
      get_filename_component(found "${SOURCE_DIR}/${named}" ABSOLUTE)
      set(in_tree "${found}")
    endif()
    if(in_tree)
      file(RELATIVE_PATH in_tree "${SOURCE_DIR}" "${in_tree}")
      if(in_tree MATCHES "^\\.\\./")
        fault("${source} includes ${named}, outside the tree")
        continue()
      endif()
    endif()

    # A file of the tree that merely begins with a q or win is no toolkit's.
    if(NOT in_tree AND NOT source MATCHES "^(gui|platform/win32)/" AND (lower MATCHES "${toolkit_header}" OR named MATCHES "^Q[A-Za-z0-9_]+$"))
      fault("${source} includes ${named}, a Qt or Windows header outside gui/ and platform/win32/")
    endif()
    if(lower MATCHES "(^|/)mosquitto\\.h$" AND NOT from STREQUAL "headoffice/mqtt")
      fault("${source} includes libmosquitto outside headoffice/mqtt")
    endif()
    # The record's file and the HTTP server each behind one file of the head office's.
    if(lower MATCHES "(^|/)sqlite3\\.h$" AND NOT source STREQUAL "hq/database.cpp")
      fault("${source} includes SQLite outside hq/database.cpp")
    endif()
    if(lower MATCHES "(^|/)httplib\\.h$" AND NOT source STREQUAL "hq/http_server.cpp")
      fault("${source} includes cpp-httplib outside hq/http_server.cpp")
    endif()
    if(from STREQUAL "" OR NOT in_tree)
      continue()
    endif()
    get_filename_component(target_dir "${in_tree}" DIRECTORY)
    owner_of("${target_dir}" to)
    if(to STREQUAL "" OR to STREQUAL from)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${from}" from_id)
    if(from MATCHES "^(gui|tools)/")
      if(to MATCHES "^(gui|tools)/")
        fault("${source} includes ${to}, another view or tool")
      endif()
    elseif(NOT to IN_LIST reach_${from_id})
      fault("${source} includes ${to}, which ${from} does not link")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} layering fault(s)")
endif()
list(LENGTH folders count)
message("layering: ${count} folder libraries, no loop, no include against the links")
