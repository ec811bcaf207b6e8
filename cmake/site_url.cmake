# NOISE_SITE_URL: where the release's site is published, ending in /. The
# AppStream entry's homepage (screenshots under screenshots/) on Linux, and
# the installer's "About" and "Help" links of "Apps & features" on Windows.
# Included by packaging/CMakeLists.txt and packaging/windows/CMakeLists.txt.
include_guard(GLOBAL)
set(NOISE_SITE_URL "https://noise-demos.example.org/" CACHE STRING
    "Where the release's site is published (ends in /): the AppStream homepage, the installer's links")
if(NOT NOISE_SITE_URL MATCHES "^https?://[^ \"]+/$")
  message(FATAL_ERROR "NOISE_SITE_URL is '${NOISE_SITE_URL}'; it must be an http(s) address ending in /")
endif()
