# The filter module: its sources live in module/: entry/, engine/, layout/, dialog/
# and resources/. They are compiled once into an object library; the
# shared module (libtabfilter.so, loaded by the host with dlopen) exports
# only what the contract header (include/tabfilter.h) names, and the
# static tabfilter_core lets tests call the module's routines directly.
file(GLOB TABFILTER_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/module/entry/*.cpp
     ${PROJECT_SOURCE_DIR}/module/engine/*.cpp
     ${PROJECT_SOURCE_DIR}/module/layout/*.cpp
     ${PROJECT_SOURCE_DIR}/module/dialog/*.cpp
     ${PROJECT_SOURCE_DIR}/module/resources/*.cpp)

add_library(tabfilter_objects OBJECT ${TABFILTER_SOURCES})
set_target_properties(tabfilter_objects PROPERTIES
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# The module is compiled against host/ and its contract header only.
target_include_directories(tabfilter_objects PRIVATE ${PROJECT_SOURCE_DIR}/module)
target_link_libraries(tabfilter_objects PRIVATE tabfilter_contract)
tabimport_warnings(tabfilter_objects)

add_library(tabfilter SHARED $<TARGET_OBJECTS:tabfilter_objects>)
target_link_libraries(tabfilter PRIVATE hcore hcorews)
target_link_options(tabfilter PRIVATE -Wl,--no-undefined)

add_library(tabfilter_core STATIC $<TARGET_OBJECTS:tabfilter_objects>)
target_link_libraries(tabfilter_core PUBLIC hcore hcorews tabfilter_contract)
target_include_directories(tabfilter_core PUBLIC ${PROJECT_SOURCE_DIR}/module)
