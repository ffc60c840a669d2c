# The application's information values: written to Info.json at configure time and embedded in
# the platform layer as the resource ":/Info.json". The analytics token and the update feed and key are
# supplied per build (for example -DKORVANE_POSTHOG_TOKEN=phc_…) and never committed; left empty,
# usage statistics stay off and the updater stays unavailable.

set(KORVANE_BUILD_VERSION "${PROJECT_VERSION}" CACHE STRING "Build number of this build")
set(KORVANE_POSTHOG_TOKEN "" CACHE STRING "Analytics project token; empty sends nothing")
set(KORVANE_ANALYTICS_HOST "" CACHE STRING "Analytics ingestion host; empty uses the EU host")
set(KORVANE_UPDATE_FEED_URL "" CACHE STRING "Update feed address (https)")
set(KORVANE_UPDATE_PUBLIC_KEY "" CACHE STRING "Update signing key (Base64 of 32 bytes)")

if(NOT KORVANE_APP_ID MATCHES "^[A-Za-z0-9.]+$")
    message(FATAL_ERROR "KORVANE_APP_ID may hold only letters, digits and dots: ${KORVANE_APP_ID}")
endif()

# string(JSON SET) takes JSON text, so each value is quoted here; it then rejects anything that is
# still not a valid JSON string (control characters), rather than writing a broken file.
function(korvane_json_set_string json_var key value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(JSON result ERROR_VARIABLE error SET "${${json_var}}" "${key}" "\"${value}\"")
    if(error)
        message(FATAL_ERROR "Cannot store ${key} in Info.json: ${error}")
    endif()
    set(${json_var} "${result}" PARENT_SCOPE)
endfunction()

set(korvane_info "{}")
korvane_json_set_string(korvane_info BundleIdentifier "${KORVANE_APP_ID}")
korvane_json_set_string(korvane_info ShortVersion "${PROJECT_VERSION}")
korvane_json_set_string(korvane_info BundleVersion "${KORVANE_BUILD_VERSION}")
korvane_json_set_string(korvane_info KorvanePostHogToken "${KORVANE_POSTHOG_TOKEN}")
korvane_json_set_string(korvane_info AnalyticsHost "${KORVANE_ANALYTICS_HOST}")
korvane_json_set_string(korvane_info KorvaneUpdateFeedURL "${KORVANE_UPDATE_FEED_URL}")
korvane_json_set_string(korvane_info KorvaneUpdatePublicKey "${KORVANE_UPDATE_PUBLIC_KEY}")

# Rewritten only when a value changes, so an unchanged configure rebuilds nothing. (Not
# file(CONFIGURE): it would expand "@…@" inside a value.)
set(korvane_info_file "${CMAKE_CURRENT_BINARY_DIR}/appinfo/Info.json")
set(korvane_info_old "")
if(EXISTS "${korvane_info_file}")
    file(READ "${korvane_info_file}" korvane_info_old)
endif()
if(NOT korvane_info_old STREQUAL "${korvane_info}\n")
    file(WRITE "${korvane_info_file}" "${korvane_info}\n")
endif()
qt_add_resources(korvane_platform korvane_application_info
    PREFIX "/"
    BASE "${CMAKE_CURRENT_BINARY_DIR}/appinfo"
    FILES "${korvane_info_file}")
