# Run with cmake -P on every build of the platform layer: inside platform/, a backend folder knows
# only itself. A file there may include the interfaces (platform/*.h), the folders the backends
# share (core/, desktop/, shared/ and any other folder not named a backend) and its own folder's
# headers, never another backend's; the interfaces and the shared folders include no backend at all.
# Only the loader (platform/DisplayBackend.cpp) names backends.
#   PLATFORM_DIR  the platform/ source folder
#   BACKENDS      the backend folders, separated by commas
#   STAMP         the file touched when every include is allowed

cmake_minimum_required(VERSION 3.25)

string(REPLACE "," ";" backends "${BACKENDS}")
file(GLOB_RECURSE files "${PLATFORM_DIR}/*.h" "${PLATFORM_DIR}/*.cpp")
set(problems "")
foreach(file IN LISTS files)
    file(RELATIVE_PATH path "${PLATFORM_DIR}" "${file}")
    string(REGEX MATCH "^([^/]+)/" in_folder "${path}")
    set(own "${CMAKE_MATCH_1}")
    # The loader chooses among the backends.
    if(path STREQUAL "DisplayBackend.cpp")
        continue()
    endif()
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/[^/\"]+/")
    foreach(line IN LISTS includes)
        string(REGEX MATCH "\"platform/([^/\"]+)/" included "${line}")
        set(folder "${CMAKE_MATCH_1}")
        if(folder IN_LIST backends AND NOT folder STREQUAL own)
            string(STRIP "${line}" line)
            string(APPEND problems "\n  platform/${path}: ${line}")
        endif()
    endforeach()
endforeach()
if(problems)
    string(REPLACE ";" ", " named "${backends}")
    message(FATAL_ERROR "No file of platform/ but the loader includes another backend's header (the backends: "
        "${named}); what two backends need goes to a folder they share (core/, shared/, desktop/), and what "
        "the session is to the loader (platform/DisplayBackend.cpp):${problems}")
endif()
file(TOUCH "${STAMP}")
