# Test helpers. Native test binaries run directly; Windows test binaries run under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR, inside the build tree's own Wine environment (scripts/wine-env).
include(GoogleTest)

# GoogleTest from Debian's source package, built with the compiler of this build (also mingw).
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
find_path(VG_GOOGLETEST_SOURCE CMakeLists.txt PATHS /usr/src/googletest NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_subdirectory(${VG_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Test programs are compiled without optimisation, whatever the build's configuration: they are
# most of what a build compiles (in half the time at -O0) and they wait far more than they
# compute. The Windows ones, which run under Wine, also without debug information, which would
# only lengthen their links. The code under test, in its own targets, keeps the configuration's
# flags.
set(VG_TEST_COMPILE_OPTIONS -O0)
if(WIN32)
    list(APPEND VG_TEST_COMPILE_OPTIONS -g0)
endif()
foreach(library gtest gtest_main gmock gmock_main)
    target_compile_options(${library} PRIVATE ${VG_TEST_COMPILE_OPTIONS})
endforeach()

if(WIN32)
    set(VG_WINE_ROOT ${PROJECT_BINARY_DIR}/wine CACHE PATH "Wine environment of this build tree")
    set(VG_WINE_ENV ${PROJECT_SOURCE_DIR}/scripts/wine-env)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VG_WINE_ENV} ${VG_WINE_ROOT} run)
endif()

# Wine sessions. A session is a prefix with its own wineserver, so its own emulated gateways, and
# its own display. The tests of one session that change its registry or gateways take its lock in
# turn; two sessions run side by side. The session "main" (VG_WINE_ROOT) runs every Windows test
# that names no other. The updater's window tests mostly wait for the window (a pause, a
# detection a second): in sessions of their own, "window" for the 64-bit programs and
# "window32" for the 32-bit ones, they run beside the rest instead of after it.
#
# vg_wine_session(NAME) sets, in the caller's scope, what belongs to session NAME:
#   vg_session_root      its Wine environment (scripts/wine-env ROOT)
#   vg_session_fixture   the ctest fixture that starts it and stops it after its last test
#   vg_session_lock      the lock on its state
#   vg_session_emulator  the fixture that installs the emulated gateway into it
set(VG_WINE_SESSIONS main window window32)
macro(vg_wine_session session)
    if("${session}" STREQUAL "main")
        set(vg_session_root ${VG_WINE_ROOT})
        set(vg_session_fixture wine)
        set(vg_session_lock wine_state)
        set(vg_session_emulator emulator)
    elseif("${session}" IN_LIST VG_WINE_SESSIONS)
        set(vg_session_root ${VG_WINE_ROOT}-${session})
        set(vg_session_fixture wine-${session})
        set(vg_session_lock wine_state-${session})
        set(vg_session_emulator emulator-${session})
    else()
        message(FATAL_ERROR "no Wine session '${session}' (sessions: ${VG_WINE_SESSIONS})")
    endif()
endmacro()

# Each session for the whole run: started before its first test, stopped after its last one, so
# no wineserver, service process or Xvfb outlives ctest. Their environments are also listed, one
# a line, in wine-sessions of the build tree, for scripts that start or stop them all.
if(WIN32)
    set(roots "")
    foreach(session IN LISTS VG_WINE_SESSIONS)
        vg_wine_session(${session})
        string(APPEND roots "${vg_session_root}\n")
        add_test(NAME ${vg_session_fixture}.start
                 COMMAND ${VG_WINE_ENV} ${vg_session_root} start)
        set_tests_properties(${vg_session_fixture}.start PROPERTIES
                             FIXTURES_SETUP ${vg_session_fixture})
        add_test(NAME ${vg_session_fixture}.stop COMMAND ${VG_WINE_ENV} ${vg_session_root} stop)
        set_tests_properties(${vg_session_fixture}.stop PROPERTIES
                             FIXTURES_CLEANUP ${vg_session_fixture})
    endforeach()
    file(WRITE ${PROJECT_BINARY_DIR}/wine-sessions "${roots}")
endif()

# vg_session_test_properties(OUT SESSION SHARED_STATE FIXTURES...)
# The ctest properties, as text for set_tests_properties, of a Windows test that runs in SESSION
# and needs FIXTURES: the session's own fixture, and "emulator" taken as the emulated gateway
# installed in that session. SHARED_STATE (TRUE or FALSE): it takes the session's lock.
function(vg_session_test_properties out session shared_state)
    vg_wine_session(${session})
    set(fixtures ${vg_session_fixture})
    foreach(fixture IN LISTS ARGN)
        if(fixture STREQUAL "emulator")
            set(fixture ${vg_session_emulator})
        endif()
        list(APPEND fixtures ${fixture})
    endforeach()
    set(props "FIXTURES_REQUIRED \"${fixtures}\"")
    if(shared_state)
        string(APPEND props " RESOURCE_LOCK ${vg_session_lock}")
    endif()
    # A session of its own holds a long chain of tests that take turns: started first, it runs
    # beside the rest of the run rather than on after it.
    if(NOT session STREQUAL "main")
        string(APPEND props " COST 1000")
    endif()
    set(${out} "${props}" PARENT_SCOPE)
endfunction()

# vg_run_in_session(TARGET SESSION)
# The Windows test program TARGET runs in SESSION from here on: the tests discovered next from it
# (gtest_discover_tests bakes the emulator in when it is called) start it there.
function(vg_run_in_session target session)
    vg_wine_session(${session})
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
                 ${VG_WINE_ENV} ${vg_session_root} run)
endfunction()

# vg_add_gtest(NAME SOURCES... [LIBRARIES...] [SHARED_STATE] [TIMEOUT s] [DEPENDS targets...]
#              [FIXTURES names...] [ENVIRONMENT VAR=value] [SESSION name]
#              [ONE_PROCESS patterns...])
# A GoogleTest binary. Under Wine it runs in the Wine session SESSION (main unless named), and
# SHARED_STATE marks tests that change the session's registry or the emulated devices: they take
# its lock and never run side by side. FIXTURES names further ctest fixtures the tests need (for
# example "emulator", the emulated gateway installed in the session). ENVIRONMENT is set for the
# test programs and every Windows program they start (one variable; Wine reads some of its own,
# such as WINEDLLOVERRIDES, only from there).
# Each case is a ctest test of its own, run in a process of its own; except the cases that a
# pattern of ONE_PROCESS (a GoogleTest filter pattern) selects: they share one run of the program
# under test, made once a process by their fixture, so ctest runs them together as one test,
# named after the pattern (the run would otherwise be made once for every case). Such cases do
# not skip one by one: a skipped case counts as passed there.
function(vg_add_gtest name)
    cmake_parse_arguments(ARG "SHARED_STATE" "TIMEOUT;SESSION"
                          "SOURCES;LIBRARIES;DEPENDS;FIXTURES;ENVIRONMENT;ONE_PROCESS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    if(NOT ARG_SESSION)
        set(ARG_SESSION main)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${VG_TEST_COMPILE_OPTIONS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest_main vg_warnings)
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    if(WIN32)
        vg_run_in_session(${name} ${ARG_SESSION})
    endif()
    set(one_by_one "")
    if(ARG_ONE_PROCESS)
        list(JOIN ARG_ONE_PROCESS ":" together)
        set(one_by_one TEST_FILTER "-${together}")
    endif()
    # Under Wine the first listing of a run may create the prefix and start the session (about
    # 20 s on a quiet machine, several times that on a busy one): no listing may fail for that.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 NO_PRETTY_VALUES
                         WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
                         TEST_LIST ${name}_TESTS ${one_by_one})
    set(props "TIMEOUT ${ARG_TIMEOUT}")
    if(WIN32)
        vg_session_test_properties(session_props ${ARG_SESSION} ${ARG_SHARED_STATE}
                                   ${ARG_FIXTURES})
        string(APPEND props " ${session_props}")
    endif()
    if(ARG_ENVIRONMENT)
        string(APPEND props " ENVIRONMENT \"${ARG_ENVIRONMENT}\"")
    endif()
    # For the 32-bit run of the same cases (vg_add_win32_run).
    set_property(TARGET ${name} PROPERTY VG_TEST_ENVIRONMENT "${ARG_ENVIRONMENT}")
    set_property(TARGET ${name} PROPERTY VG_ONE_PROCESS "${ARG_ONE_PROCESS}")
    vg_set_discovered_test_properties(${name}_TESTS "${props}")
    foreach(pattern IN LISTS ARG_ONE_PROCESS)
        vg_add_gtest_in_one_process(${pattern} ${name} ${pattern} ${ARG_SESSION} "${props}")
    endforeach()
endfunction()

# vg_add_gtest_in_one_process(TEST TARGET PATTERN SESSION PROPERTIES)
# The ctest test TEST: the cases of the GoogleTest binary TARGET that PATTERN selects, in one
# process (in the Wine session SESSION under Wine), with PROPERTIES (text for
# set_tests_properties). It fails when the pattern selects no case, as a renamed case would
# otherwise silently drop out of the run.
function(vg_add_gtest_in_one_process test target pattern session props)
    if(WIN32)
        # Not the target as the command: ctest would then run it with its emulator as it is at
        # the end of configuring, which its 32-bit run sets to that run's session.
        vg_wine_session(${session})
        set(command ${VG_WINE_ENV} ${vg_session_root} run $<TARGET_FILE:${target}>)
    else()
        set(command ${target})
    endif()
    add_test(NAME ${test} COMMAND ${command} --gtest_filter=${pattern}
             WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    set_tests_properties(${test} PROPERTIES
                         FAIL_REGULAR_EXPRESSION "\\[==========\\] Running 0 tests")
    cmake_language(EVAL CODE "set_tests_properties(\"${test}\" PROPERTIES ${props})")
endfunction()

# vg_set_discovered_test_properties(TEST_LIST PROPERTIES)
# Sets PROPERTIES (text for set_tests_properties) on the tests that gtest_discover_tests lists in
# TEST_LIST. Discovery passes its own PROPERTIES on as one flat list, which breaks list values
# such as two fixtures; so they are set by a script that runs after the discovered tests exist.
function(vg_set_discovered_test_properties test_list props)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${test_list}_properties.cmake)
    file(WRITE ${script}
         "foreach(test IN LISTS ${test_list})\n"
         "    set_tests_properties(\"\${test}\" PROPERTIES ${props})\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# vg_add_wine_script_test(NAME COMMAND... [SHARED_STATE] [TIMEOUT s] [FIXTURES names...])
# A test written as a Linux script that drives Windows programs; it runs inside the build tree's
# Wine environment (WINEPREFIX, DISPLAY and WINE_ENV_ROOT are set for it).
function(vg_add_wine_script_test name)
    cmake_parse_arguments(ARG "SHARED_STATE" "TIMEOUT" "COMMAND;FIXTURES" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    add_test(NAME ${name} COMMAND ${VG_WINE_ENV} ${VG_WINE_ROOT} shell ${ARG_COMMAND})
    # One property a call: list values (fixtures, environment) must stay whole.
    set(fixtures wine ${ARG_FIXTURES})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${fixtures}")
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
        "VG_BIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY};VG_SOURCE=${PROJECT_SOURCE_DIR}")
    if(ARG_SHARED_STATE)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_state)
    endif()
endfunction()

# vg_add_wine_run_target(TARGET [ARGS...])
# A build target TARGET_run that runs the Windows program TARGET once in the build tree's Wine
# environment and stops that environment afterwards: how benchmarks, which print figures and are
# no tests, are run.
function(vg_add_wine_run_target target)
    add_custom_target(${target}_run
        COMMAND ${VG_WINE_ENV} ${VG_WINE_ROOT} run $<TARGET_FILE:${target}> ${ARGN}
        COMMAND ${VG_WINE_ENV} ${VG_WINE_ROOT} stop
        DEPENDS ${target}
        USES_TERMINAL VERBATIM)
endfunction()
