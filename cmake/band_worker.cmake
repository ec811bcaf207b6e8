# The band workers of a program's browser build: noise_band_worker(NAME
# SOURCE...) builds NAME.js + NAME.wasm, a module for a worker of its own,
# from the given sources, its script starting with the shared start of every
# band worker (web/band-worker.js) and then the program's own part
# (web/NAME.js).
include_guard(GLOBAL)

function(noise_band_worker name)
  add_executable(${name} ${ARGN})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/common
                             ${PROJECT_SOURCE_DIR}/kit)
  set(scripts ${PROJECT_SOURCE_DIR}/web/band-worker.js ${PROJECT_SOURCE_DIR}/web/${name}.js)
  target_link_options(${name} PRIVATE -sENVIRONMENT=worker -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=0
                      "--pre-js=${PROJECT_SOURCE_DIR}/web/band-worker.js" "--pre-js=${PROJECT_SOURCE_DIR}/web/${name}.js")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${scripts})
endfunction()
