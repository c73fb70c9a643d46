# veltrane_windows_resources(TARGET DESCRIPTION): compiles the manifest (UTF-8 as
# the code page, long paths), the icon and a version resource into a Windows
# program, from packaging/windows/veltrane.rc.
set(VELTRANE_WINDOWS_PACKAGING ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows)
cmake_path(NORMAL_PATH VELTRANE_WINDOWS_PACKAGING)

function(veltrane_windows_resources target description)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources.rc)
  # Defines in a file rather than -D: windres hands its options to the
  # preprocessor through a shell, which splits a quoted string with spaces.
  file(GENERATE OUTPUT ${rc} CONTENT "\
#define VELTRANE_VERSION_MAJOR ${PROJECT_VERSION_MAJOR}
#define VELTRANE_VERSION_MINOR ${PROJECT_VERSION_MINOR}
#define VELTRANE_VERSION_PATCH ${PROJECT_VERSION_PATCH}
#define VELTRANE_VERSION_TEXT \"${PROJECT_VERSION}\"
#define VELTRANE_FILE_DESCRIPTION \"${description}\"
#define VELTRANE_FILE_NAME \"$<TARGET_FILE_NAME:${target}>\"
#include \"veltrane.rc\"
")
  target_sources(${target} PRIVATE ${rc})
  # windres looks for the manifest and the icon in its include folders too.
  target_include_directories(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:RC>:${VELTRANE_WINDOWS_PACKAGING}>)
  # windres leaves no list of the files it read: name them.
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS
    ${VELTRANE_WINDOWS_PACKAGING}/veltrane.rc
    ${VELTRANE_WINDOWS_PACKAGING}/veltrane.manifest
    ${VELTRANE_WINDOWS_PACKAGING}/veltrane.ico)
endfunction()
