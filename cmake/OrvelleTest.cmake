# orvelle_add_test(<name> SOURCES <files...> LIBS <targets...> LABEL <folder>)
# One test binary, registered with CTest through gtest_discover_tests so that each case is a
# test of its own. LABEL names the source folder the binary tests; the test script selects
# the ThreadSanitizer run by it.
include(GoogleTest)
function(orvelle_add_test name)
    cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${T_LABEL}" TIMEOUT 300)
endfunction()
