# Included by the asan and tsan presets (CMAKE_PROJECT_INCLUDE). Links every executable of
# the project with sanitizer_defaults.cpp, which builds the suppressions of tools/lsan.supp
# and tools/tsan.supp into the program itself: a test that starts a program with an
# environment of its own (no LSAN_OPTIONS) still gets them. Under AddressSanitizer it also
# keeps shared libraries loaded (see the source).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/lsan.supp ${CMAKE_CURRENT_LIST_DIR}/tsan.supp ${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.cpp.in)
file(READ ${CMAKE_CURRENT_LIST_DIR}/lsan.supp LSAN_SUPPRESSIONS)
file(READ ${CMAKE_CURRENT_LIST_DIR}/tsan.supp TSAN_SUPPRESSIONS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.cpp.in ${CMAKE_BINARY_DIR}/sanitizer_defaults.cpp @ONLY)
add_library(sanitizer_defaults OBJECT ${CMAKE_BINARY_DIR}/sanitizer_defaults.cpp)
if(CMAKE_CXX_FLAGS MATCHES "sanitize=address")
    target_compile_definitions(sanitizer_defaults PRIVATE KEEP_LIBRARIES_LOADED)
endif()

# Once every folder is read: every executable target, in every folder, gets the object.
function(link_sanitizer_defaults dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_link_libraries(${target} PRIVATE sanitizer_defaults)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        link_sanitizer_defaults(${subdir})
    endforeach()
endfunction()
cmake_language(DEFER CALL link_sanitizer_defaults ${CMAKE_SOURCE_DIR})
