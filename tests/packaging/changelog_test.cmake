# Usage: cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<folder> -P tests/packaging/changelog_test.cmake
#
# packaging/changelog.cmake, which turns CHANGELOG.md into the Debian
# changelog and the AppStream release list: the RFC 2822 dates against a
# table (month ends, January and February of leap and common years), and a
# two-release fixture with the characters CMake lists are touchy about
# (";", "[", "]") read back and written as a Debian changelog, compared line
# by line. Writes the fixture into WORK_DIR. Run by ctest (label packaging).
include(${SOURCE_DIR}/packaging/changelog.cmake)

set(failures 0)
macro(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${what}:\n  got      '${actual}'\n  expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

foreach(case
    "2026-12-24=Thu, 24 Dec 2026 00:00:00 +0000"
    "2027-01-01=Fri, 01 Jan 2027 00:00:00 +0000"
    "2024-02-29=Thu, 29 Feb 2024 00:00:00 +0000"
    "2023-02-28=Tue, 28 Feb 2023 00:00:00 +0000"
    "2000-03-01=Wed, 01 Mar 2000 00:00:00 +0000"
    "2100-01-31=Sun, 31 Jan 2100 00:00:00 +0000"
    "1999-12-31=Fri, 31 Dec 1999 00:00:00 +0000")
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${case}")
  set(expected "${CMAKE_MATCH_2}")
  noise_rfc2822_date("${CMAKE_MATCH_1}" date)
  expect_equal("date of ${CMAKE_MATCH_1}" "${date}" "${expected}")
endforeach()

file(WRITE ${WORK_DIR}/CHANGELOG.md
"# Changelog

Text before the first release is not part of any entry.

## [1.1.0] - 2027-02-01

Second release: fixes [in brackets]; and a **bold** word.

### Linux

- The menu lists `Education;Graphics;`
  on two lines.
- Another item.

## [1.0.0] - 2026-12-24

The first release.
It spans two lines.

- One item.
")
noise_read_changelog(${WORK_DIR}/CHANGELOG.md CHANGES)
expect_equal("versions" "${CHANGES_VERSIONS}" "1.1.0;1.0.0")
expect_equal("date of 1.1.0" "${CHANGES_1.1.0_DATE}" "2027-02-01")
expect_equal("date of 1.0.0" "${CHANGES_1.0.0_DATE}" "2026-12-24")
expect_equal("summary of 1.1.0" "${CHANGES_1.1.0_SUMMARY}" "Second release: fixes [in brackets]; and a bold word.")
expect_equal("summary of 1.0.0" "${CHANGES_1.0.0_SUMMARY}" "The first release. It spans two lines.")

noise_debian_changelog(CHANGES noise-demos "A Maintainer <a@example.org>" debian)
set(expected_debian
"noise-demos (1.1.0) unstable; urgency=medium

  * Second release: fixes [in brackets]; and a bold word.

  [ Linux ]

  * The menu lists Education;Graphics;
    on two lines.
  * Another item.

 -- A Maintainer <a@example.org>  Mon, 01 Feb 2027 00:00:00 +0000

noise-demos (1.0.0) unstable; urgency=medium

  * The first release.
    It spans two lines.

  * One item.

 -- A Maintainer <a@example.org>  Thu, 24 Dec 2026 00:00:00 +0000
")
expect_equal("Debian changelog" "${debian}" "${expected_debian}")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} changelog checks failed")
endif()
message(STATUS "PASS: changelog dates and conversion")
