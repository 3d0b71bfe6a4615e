# Test helpers shared by every folder under tests/.
#
#   vellora_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
#     A GoogleTest binary run by CTest through tests/run-with-home.sh (see
#     below), which also ends every process it left behind. Default label: unit.
#
#   vellora_fuzzer(NAME name SOURCES ... LIBS ... [CORPUS dir] [SECONDS n] [RSS_MB n])
#     A libFuzzer target, built only in the fuzz preset (clang); CTest runs it
#     for a bounded time with a memory cap. Label: fuzz.
#
# Every test runs through tests/run-with-home.sh (VELLORA_TEST_RUNNER): a
# private home and runtime folder, a GStreamer registry of its own, and only
# the GStreamer plugins the player and its outside player use (plus the
# test's own sinks), linked into ${VELLORA_TEST_GST_PLUGINS}: a machine's
# further plugins (libav, bad, ...) can neither take over a decoder nor leak
# into a sanitizer run. The disc's filter is loaded by its path, as always.
find_package(GTest QUIET)
set(VELLORA_GST_TEST_PLUGINS
  coreelements typefindfunctions playback audioconvert audioresample volume  # the graph and playbin's own
  audioparsers mpg123 id3demux                                             # MP3: parse, decode, tags
  audiofx                                                                  # scaletempo: bench_stretch compares with it
  autodetect pulseaudio alsa                                               # autoaudiosink and its sinks
  wavenc)                                                                  # tests: captured sound
pkg_get_variable(VELLORA_GST_SYSTEM_PLUGINS gstreamer-1.0 pluginsdir)
set(VELLORA_TEST_GST_PLUGINS ${PROJECT_BINARY_DIR}/tests/gst-plugins)
file(REMOVE_RECURSE ${VELLORA_TEST_GST_PLUGINS})
file(MAKE_DIRECTORY ${VELLORA_TEST_GST_PLUGINS})
foreach(p IN LISTS VELLORA_GST_TEST_PLUGINS)
  set(so ${VELLORA_GST_SYSTEM_PLUGINS}/libgst${p}.so)
  if(EXISTS ${so})
    file(CREATE_LINK ${so} ${VELLORA_TEST_GST_PLUGINS}/libgst${p}.so SYMBOLIC)
  else()
    message(WARNING "tests: GStreamer plugin ${p} is missing (tools/install-deps.sh installs it)")
  endif()
endforeach()
# One registry for the tests of this build, so that the processes of a test
# (the player, its registration tool, the outside player) start from a
# registry that is already there instead of each scanning for it at once.
file(REMOVE ${PROJECT_BINARY_DIR}/tests/gst-registry.bin)
set(VELLORA_TEST_RUNNER ${PROJECT_SOURCE_DIR}/tests/run-with-home.sh
  --gst-plugins ${VELLORA_TEST_GST_PLUGINS} --gst-registry ${PROJECT_BINARY_DIR}/tests/gst-registry.bin
  --lsan ${PROJECT_SOURCE_DIR}/tests/lsan.supp)
if(VELLORA_FUZZ AND NOT TARGET vellora_fuzzers)
  add_custom_target(vellora_fuzzers)
endif()

function(vellora_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(VELLORA_FUZZ)
    # The fuzz build only builds fuzz targets; the test target still exists
    # (outside "all") so that folders can refer to it.
    add_executable(${T_NAME} EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  vellora_warnings(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${VELLORA_TEST_RUNNER} $<TARGET_FILE:${T_NAME}>)
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}"
    ENVIRONMENT "VELLORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};VELLORA_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(T_TIMEOUT)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  endif()
endfunction()

function(vellora_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;SECONDS;RSS_MB" "SOURCES;LIBS" ${ARGN})
  if(NOT VELLORA_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  if(NOT F_RSS_MB)
    set(F_RSS_MB 1024)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  add_dependencies(vellora_fuzzers ${F_NAME})
  set(corpus_args "")
  if(F_CORPUS)
    set(corpus_args ${F_CORPUS})
  endif()
  add_test(NAME ${F_NAME}
    COMMAND ${PROJECT_SOURCE_DIR}/tests/fuzz/run-fuzzer.sh $<TARGET_FILE:${F_NAME}> ${F_SECONDS} ${F_RSS_MB} ${corpus_args})
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
