# A folder is one library. pelunar_folder_library(FOLDER [LINKS folder...] [SOURCES ...]
# [EXCLUDE file...]) makes the target pelunar_<name> (name: the folder with '/' as '_')
# from the folder's *.cpp but those excluded, linking the folders named. The links are also written down for the layering
# check (cmake/check_layering.cmake, the ctest test "layering"): what CMake links is
# what a folder may include.
function(pelunar_folder_library folder)
  cmake_parse_arguments(arg "" "" "LINKS;SOURCES;EXCLUDE" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  foreach(excluded ${arg_EXCLUDE})
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${folder}/${excluded})
  endforeach()
  add_library(pelunar_${name} STATIC ${sources} ${arg_SOURCES})
  target_include_directories(pelunar_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  if(WIN32)
    target_compile_definitions(pelunar_${name} PUBLIC WIN32_LEAN_AND_MEAN NOMINMAX)
  endif()
  set(linked)
  foreach(dependency ${arg_LINKS})
    string(REPLACE "/" "_" dependency_name "${dependency}")
    list(APPEND linked pelunar_${dependency_name})
  endforeach()
  target_link_libraries(pelunar_${name} PUBLIC ${linked})
  set_target_properties(pelunar_${name} PROPERTIES AUTOMOC OFF)
  string(REPLACE ";" " " written "${arg_LINKS}")
  set_property(GLOBAL APPEND PROPERTY PELUNAR_FOLDER_LINKS "${folder}: ${written}")
endfunction()

# Writes every folder library and the folders it links, one a line ("folder: a b c"),
# for the layering check. Call once, after every folder library is made.
function(pelunar_write_folder_links file)
  get_property(entries GLOBAL PROPERTY PELUNAR_FOLDER_LINKS)
  set(text "")
  foreach(entry ${entries})
    string(APPEND text "${entry}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
