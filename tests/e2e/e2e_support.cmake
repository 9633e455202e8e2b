# Running pelunarctl and board-sim as processes: the end-to-end tests and the
# benchmarks share it.
if(NOT TARGET e2e_support)
  add_library(e2e_support STATIC ${CMAKE_CURRENT_LIST_DIR}/processes.cpp)
  target_include_directories(e2e_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(e2e_support PUBLIC pelunar_core)
  target_compile_definitions(e2e_support PUBLIC
    PELUNARCTL_PATH="$<TARGET_FILE:pelunarctl>"
    BOARD_SIM_PATH="$<TARGET_FILE:board-sim>")
  add_dependencies(e2e_support pelunarctl board-sim)
  set_target_properties(e2e_support PROPERTIES AUTOMOC OFF)
endif()
