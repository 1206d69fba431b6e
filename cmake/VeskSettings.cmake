# One INTERFACE target carries the compile settings every target of the project shares.
add_library(vesk_settings INTERFACE)
target_compile_options(vesk_settings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_include_directories(vesk_settings INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(vesk_settings INTERFACE VESK_VERSION="${PROJECT_VERSION}")

if(VESK_ASAN AND VESK_TSAN)
    message(FATAL_ERROR "VESK_ASAN and VESK_TSAN cannot be combined")
endif()
if(VESK_ASAN)
    target_compile_options(vesk_settings INTERFACE -fsanitize=address,undefined
                           -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(vesk_settings INTERFACE -fsanitize=address,undefined)
endif()
if(VESK_TSAN)
    target_compile_options(vesk_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(vesk_settings INTERFACE -fsanitize=thread)
endif()
if(VESK_FUZZ)
    if(VESK_ASAN OR VESK_TSAN)
        message(FATAL_ERROR "VESK_FUZZ brings its own sanitizers; leave VESK_ASAN and VESK_TSAN off")
    endif()
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VESK_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # All code gets the fuzzer's coverage instrumentation; only the fuzz targets link its main
    # (-fsanitize=fuzzer in fuzz/CMakeLists.txt).
    target_compile_options(vesk_settings INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                           -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(vesk_settings INTERFACE -fsanitize=address,undefined)
endif()

# The version of an executable is embedded as an ELF note, so GetFileVersionStr can read it from
# the file without running it. Every executable the project builds calls this:
#   vesk_executable(<target> [VERSION <version>] <sources>...)
# The note carries the project's version unless VERSION names another, for test programs that
# stand for other releases.
function(vesk_executable target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" VERSION "")
    if(NOT arg_VERSION)
        set(arg_VERSION ${PROJECT_VERSION})
    endif()
    set(note vesk_version_note_${arg_VERSION})
    if(NOT TARGET ${note})
        add_library(${note} OBJECT ${PROJECT_SOURCE_DIR}/cmake/VersionNote.cpp)
        target_link_libraries(${note} PRIVATE vesk_settings)
        target_compile_definitions(${note} PRIVATE VESK_NOTE_VERSION="${arg_VERSION}")
    endif()
    add_executable(${target} ${arg_UNPARSED_ARGUMENTS} $<TARGET_OBJECTS:${note}>)
    target_link_libraries(${target} PRIVATE vesk_settings)
endfunction()
