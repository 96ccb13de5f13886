# orvelle_add_test(<name> [DISPLAY] SOURCES <files...> LIBS <targets...> LABEL <folder>)
# One test binary, registered with CTest through gtest_discover_tests so that each case is a
# test of its own. LABEL names the source folder the binary tests; the test script selects
# the ThreadSanitizer run by it, whose build makes only the binaries of its labels through the
# target tests_<label> that gathers them. DISPLAY marks a binary that opens windows: its cases share
# one virtual display, so they never run beside another window's, which could cover theirs
# and take the pointer clicks meant for them.
include(GoogleTest)
function(orvelle_add_test name)
    cmake_parse_arguments(T "DISPLAY" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} orvelle_test_files GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    if(NOT TARGET tests_${T_LABEL})
        add_custom_target(tests_${T_LABEL})
    endif()
    add_dependencies(tests_${T_LABEL} ${name})
    set(properties LABELS "${T_LABEL}" TIMEOUT 300)
    if(T_DISPLAY)
        list(APPEND properties RESOURCE_LOCK display)
    endif()
    if(ORVELLE_SANITIZE STREQUAL "address")
        # The desktop libraries below wx hold caches until the process ends; see the file.
        list(APPEND properties ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()
