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

# The version of an executable is embedded as an ELF note, so GetFileVersionStr can read it from
# the file without running it. Every executable the project builds calls this.
add_library(vesk_version_note OBJECT ${PROJECT_SOURCE_DIR}/cmake/VersionNote.cpp)
target_link_libraries(vesk_version_note PRIVATE vesk_settings)

function(vesk_executable target)
    add_executable(${target} ${ARGN} $<TARGET_OBJECTS:vesk_version_note>)
    target_link_libraries(${target} PRIVATE vesk_settings)
endfunction()
