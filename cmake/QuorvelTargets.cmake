# quorvel_library(<name> [DEPENDS targets...])
# One static library per folder, from every .cpp directly in the folder. Its tests live in tests/ beside it.
function(quorvel_library name)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(quorvel_${name} STATIC ${sources})
    target_include_directories(quorvel_${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(quorvel_${name} PUBLIC ${ARG_DEPENDS})
    set_property(GLOBAL APPEND PROPERTY QUORVEL_LIBRARIES quorvel_${name})
endfunction()

# quorvel_tests(<name> [DEPENDS targets...])
# One test program per library, from every .cpp in tests/, registered with CTest test by test.
function(quorvel_tests name)
    if(NOT QUORVEL_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(NOT sources)
        return()
    endif()
    string(REPLACE "/" "_" exe ${name})
    add_executable(${exe}_tests ${sources})
    target_link_libraries(${exe}_tests PRIVATE quorvel_${name} ${ARG_DEPENDS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe}_tests PRIVATE
        QUORVEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        QUORVEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    # Tests write their files under the build tree, so that two checkouts testing at once never share one.
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/test-tmp)
    gtest_discover_tests(${exe}_tests DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 ENVIRONMENT TEST_TMPDIR=${PROJECT_BINARY_DIR}/test-tmp/)
endfunction()
