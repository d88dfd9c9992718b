# The filter module: its sources live in module/: entry/, engine/, layout/, dialog/
# and resources/. They are compiled once into object libraries; the
# shared module (libtabfilter.so, loaded by the host with dlopen) exports
# only what the contract header (include/tabfilter.h) names, and the
# static tabfilter_core lets tests call the module's routines directly.
file(GLOB TABFILTER_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/module/entry/*.cpp
     ${PROJECT_SOURCE_DIR}/module/engine/*.cpp
     ${PROJECT_SOURCE_DIR}/module/layout/*.cpp
     ${PROJECT_SOURCE_DIR}/module/dialog/*.cpp
     ${PROJECT_SOURCE_DIR}/module/resources/*.cpp)

# The import run is an object library of its own, so that the tests can
# build a module with another page rule from it (tests/CMakeLists.txt).
set(TABFILTER_RUN_SOURCE ${PROJECT_SOURCE_DIR}/module/engine/import_run.cpp)
list(REMOVE_ITEM TABFILTER_SOURCES ${TABFILTER_RUN_SOURCE})
function(tabfilter_object_library name)
  add_library(${name} OBJECT ${ARGN})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The module is compiled against host/ and its contract header only.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/module)
  target_link_libraries(${name} PRIVATE tabfilter_contract)
  tabimport_warnings(${name})
endfunction()
tabfilter_object_library(tabfilter_rest_objects ${TABFILTER_SOURCES})
tabfilter_object_library(tabfilter_run_objects ${TABFILTER_RUN_SOURCE})

add_library(tabfilter SHARED $<TARGET_OBJECTS:tabfilter_rest_objects> $<TARGET_OBJECTS:tabfilter_run_objects>)
target_link_libraries(tabfilter PRIVATE hcore hcorews)
target_link_options(tabfilter PRIVATE -Wl,--no-undefined)

add_library(tabfilter_core STATIC $<TARGET_OBJECTS:tabfilter_rest_objects> $<TARGET_OBJECTS:tabfilter_run_objects>)
target_link_libraries(tabfilter_core PUBLIC hcore hcorews tabfilter_contract)
target_include_directories(tabfilter_core PUBLIC ${PROJECT_SOURCE_DIR}/module)
