# noise_program(<target>)
#
# What every one of the suite's programs is given besides its sources: its
# install rule (bin/ on Linux, the top of the folder on Windows) and, on
# Windows, what makes it a desktop program (windows_program.cmake). Call it
# in the folder that makes the target.

include_guard(GLOBAL)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_program.cmake)
endif()

function(noise_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(WIN32)
    noise_windows_program(${target})
  endif()
endfunction()
