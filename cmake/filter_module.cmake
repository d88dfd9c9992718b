# The filter module: its sources live in module/: entry/, engine/, layout/, dialog/
# and resources/. They are compiled once into object libraries, one a part; the
# shared module (libtabfilter.so, loaded by the host with dlopen) exports
# only what the contract header (include/tabfilter.h) names, and the
# static tabfilter_core lets tests call the module's routines directly.
# The parts and which other parts each may include: the compiler holds
# each part to its list, for every part's sources are compiled with an
# include folder that holds links to the parts on its list and nothing
# else (host/ and the contract header come from tabfilter_contract). No
# part includes dialog/; resources/ reaches only the module's exports in
# entry/.
set(TABFILTER_PARTS entry engine layout dialog resources)
set(TABFILTER_USES_entry entry engine layout resources)
set(TABFILTER_USES_engine entry engine layout resources)
set(TABFILTER_USES_layout entry engine layout resources)
set(TABFILTER_USES_dialog entry engine layout dialog resources)
set(TABFILTER_USES_resources entry resources)
foreach(part ${TABFILTER_PARTS})
  set(dir ${PROJECT_BINARY_DIR}/module-parts/${part})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  foreach(used ${TABFILTER_USES_${part}})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/module/${used} ${dir}/${used} SYMBOLIC)
  endforeach()
endforeach()

# An object library of module sources of one part.
function(tabfilter_object_library name part)
  add_library(${name} OBJECT ${ARGN})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The module is compiled against host/, its contract header and the parts its part may use.
  target_include_directories(${name} PRIVATE ${PROJECT_BINARY_DIR}/module-parts/${part})
  target_link_libraries(${name} PRIVATE tabfilter_contract)
  tabimport_warnings(${name})
endfunction()

# The import run is an object library of its own, so that the tests can
# build a module with another page rule from it (tests/CMakeLists.txt).
set(TABFILTER_RUN_SOURCE ${PROJECT_SOURCE_DIR}/module/engine/import_run.cpp)
set(TABFILTER_REST_OBJECTS "")
foreach(part ${TABFILTER_PARTS})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/module/${part}/*.cpp)
  list(REMOVE_ITEM sources ${TABFILTER_RUN_SOURCE})
  tabfilter_object_library(tabfilter_${part}_objects ${part} ${sources})
  list(APPEND TABFILTER_REST_OBJECTS $<TARGET_OBJECTS:tabfilter_${part}_objects>)
endforeach()
tabfilter_object_library(tabfilter_run_objects engine ${TABFILTER_RUN_SOURCE})

add_library(tabfilter SHARED ${TABFILTER_REST_OBJECTS} $<TARGET_OBJECTS:tabfilter_run_objects>)
target_link_libraries(tabfilter PRIVATE hcore hcorews)
target_link_options(tabfilter PRIVATE -Wl,--no-undefined)

add_library(tabfilter_core STATIC ${TABFILTER_REST_OBJECTS} $<TARGET_OBJECTS:tabfilter_run_objects>)
target_link_libraries(tabfilter_core PUBLIC hcore hcorews tabfilter_contract)
target_include_directories(tabfilter_core PUBLIC ${PROJECT_SOURCE_DIR}/module)
