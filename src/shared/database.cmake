# Contact database: dataset layer over SQLite, German text rules, the data
# module TDM2, and the tool that makes the database file at build time.
find_package(SQLite3 REQUIRED)

# The part the build tool needs too, so staging the database does not wait
# for the rest of the library.
add_library(contactdb_core OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/adserror.h
  ${CMAKE_CURRENT_LIST_DIR}/dbcreate.h ${CMAKE_CURRENT_LIST_DIR}/dbcreate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dbgerman.h ${CMAKE_CURRENT_LIST_DIR}/dbgerman.cpp)
target_include_directories(contactdb_core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(contactdb_core PUBLIC platform Qt6::Core SQLite::SQLite3)

target_sources(shared PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/adsdataset.h ${CMAKE_CURRENT_LIST_DIR}/adsdataset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contactnumbers.h ${CMAKE_CURRENT_LIST_DIR}/contactnumbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dm2.h ${CMAKE_CURRENT_LIST_DIR}/dm2.cpp)
target_link_libraries(shared PUBLIC contactdb_core)

# A build tool, kept out of the programs' folder.
add_executable(velmora-mkdb ${CMAKE_CURRENT_LIST_DIR}/tools/velmora-mkdb.cpp)
target_link_libraries(velmora-mkdb PRIVATE contactdb_core)
set_target_properties(velmora-mkdb PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
