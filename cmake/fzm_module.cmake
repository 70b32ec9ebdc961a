# One folder is one library: every *.cpp and *.h directly in the folder belongs to it.
# Everything includes headers by their path from the repository root.
function(fzm_add_module target)
  cmake_parse_arguments(ARG "SHARED" "" "PUBLIC_LIBS;PRIVATE_LIBS;EXTRA_SOURCES;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()
  if(ARG_SHARED)
    add_library(${target} SHARED ${sources} ${ARG_EXTRA_SOURCES})
  else()
    add_library(${target} STATIC ${sources} ${ARG_EXTRA_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# Every tst_*.cpp in the calling folder becomes one Qt Test executable registered with CTest.
# Tests run headless, with their own HOME and XDG folders so nothing touches a user's files.
function(fzm_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
  foreach(test_source IN LISTS tests)
    get_filename_component(name "${test_source}" NAME_WE)
    add_executable(${name} "${test_source}" ${ARG_EXTRA_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} xq_test_support Qt6::Test)
    target_compile_definitions(${name} PRIVATE
      FZM_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
      FZM_TEST_NAME="${name}")
    set(home "${CMAKE_BINARY_DIR}/test-home/${name}")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;XDG_RUNTIME_DIR=${home}/runtime;FZM_TEST_HOME=${home};QT_LOGGING_RULES=qt.qpa.*=false")
  endforeach()
endfunction()

# A Python check run with the system interpreter (it has openpyxl from Debian).
function(fzm_add_python_test name script)
  add_test(NAME ${name} COMMAND /usr/bin/python3 "${script}" ${ARGN})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
