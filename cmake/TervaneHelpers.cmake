# Shared helpers for tests and fuzz targets.

# tervane_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS unit|integration|gui] [TIMEOUT s]
#                  [ENV VAR=value...])
# One QtTest executable registered with CTest. Every test gets its own settings folder through
# XDG_CONFIG_HOME and runs offscreen, so no test touches the user's files or needs a display.
function(tervane_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
    TERVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TERVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(cfg ${PROJECT_BINARY_DIR}/test-home/${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "XDG_CONFIG_HOME=${cfg}/config;HOME=${cfg}/home;QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1;${T_ENV}")
endfunction()

# tervane_add_fuzzer(<name> SOURCES <files...> LIBS <targets...> [CORPUS dirs...] [DICT file] [SECONDS n])
# A libFuzzer executable, plus a bounded CTest run labelled "fuzz". The run starts by replaying every
# input of the CORPUS folders (seeds and regression inputs); what it finds goes to a folder in the
# build tree, never into the sources. DICT is a libFuzzer dictionary of the format's keywords, used
# by the short run as by the long campaigns.
function(tervane_add_fuzzer name)
  cmake_parse_arguments(F "" "DICT;SECONDS" "SOURCES;LIBS;CORPUS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  set(args -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048)
  if(F_DICT)
    if(NOT EXISTS "${F_DICT}")
      message(FATAL_ERROR "tervane_add_fuzzer(${name}): no dictionary at ${F_DICT}")
    endif()
    list(APPEND args "'-dict=${F_DICT}'")
  endif()
  if(F_CORPUS)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
    list(APPEND args "'${work}'")
    foreach(dir ${F_CORPUS})
      list(APPEND args "'${dir}'")
    endforeach()
    # One shell word per argument: a CMake list pasted into the text would join them with ";".
    list(JOIN args " " command_line)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
             sh -c "mkdir -p '${work}' && exec '$<TARGET_FILE:${name}>' ${command_line}")
  else()
    string(REPLACE "'" "" args "${args}")
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:${name}> ${args})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# tervane_package_depends(<component> <debian packages...>)
# Packages a component needs at run time that dpkg-shlibdeps cannot see because nothing links them:
# plugins loaded by name (GStreamer elements, Qt image formats) and programs started as child processes.
# Put the call next to the code that needs them; the Debian package of <component> depends on them.
function(tervane_package_depends component)
  set_property(GLOBAL APPEND PROPERTY TERVANE_PACKAGE_DEPENDS_${component} ${ARGN})
endfunction()
