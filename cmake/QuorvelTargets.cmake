# quorvel_precompile(<target> <headers...>)
# Precompiles heavy outside headers for one target. Only a speed-up: every file still includes what it uses,
# and a -DQUORVEL_PCH=OFF build compiles the same.
function(quorvel_precompile target)
    if(QUORVEL_PCH)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# What most test files include; compiled once and shared by every test program.
set(QUORVEL_TEST_HEADERS <gtest/gtest.h> <nlohmann/json.hpp> <filesystem> <string> <vector>)

# quorvel_links_qt(<target> <out>): whether <target> links Qt, itself or through the project's libraries.
# Qt makes its users compile with -fPIC, which a precompiled header must agree with.
function(quorvel_links_qt target out)
    set(result FALSE)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(libraries ${target} ${property})
        foreach(library ${libraries})
            if(library MATCHES "^Qt6::")
                set(result TRUE)
            elseif(library MATCHES "^quorvel_" AND TARGET ${library})
                quorvel_links_qt(${library} result)
            endif()
            if(result)
                set(${out} TRUE PARENT_SCOPE)
                return()
            endif()
        endforeach()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

# quorvel_test_headers(<target>)
# Gives a test program the shared precompiled test headers: from a small donor target with the same flags
# (one for programs that link Qt, one for the others), made on first use.
function(quorvel_test_headers target)
    if(NOT QUORVEL_PCH)
        return()
    endif()
    quorvel_links_qt(${target} qt)
    set(donor quorvel_test_headers)
    if(qt)
        set(donor quorvel_test_headers_pic)
    endif()
    if(NOT TARGET ${donor})
        add_library(${donor} OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled_headers.cpp)
        target_link_libraries(${donor} PRIVATE GTest::gtest nlohmann_json::nlohmann_json)
        if(qt)
            target_link_libraries(${donor} PRIVATE Qt6::Core)
        endif()
        target_precompile_headers(${donor} PRIVATE ${QUORVEL_TEST_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
endfunction()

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

# quorvel_tests(<name> [DEPENDS targets...] [PRECOMPILE headers...])
# One test program per library, from every .cpp in tests/, registered with CTest test by test. PRECOMPILE gives
# the program a precompiled header of its own: the shared test headers and these (Qt's, for the window tests).
function(quorvel_tests name)
    if(NOT QUORVEL_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "DEPENDS;PRECOMPILE" ${ARGN})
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
    if(ARG_PRECOMPILE)
        quorvel_precompile(${exe}_tests ${QUORVEL_TEST_HEADERS} ${ARG_PRECOMPILE})
    else()
        quorvel_test_headers(${exe}_tests)
    endif()
    # Tests write their files under the build tree, so that two checkouts testing at once never share one.
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/test-tmp)
    gtest_discover_tests(${exe}_tests DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 ENVIRONMENT TEST_TMPDIR=${PROJECT_BINARY_DIR}/test-tmp/)
endfunction()
