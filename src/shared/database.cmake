# Contact database: dataset layer over SQLite, German text rules, the data
# module TDM2, and the tool that makes the database file at build time.
find_package(SQLite3 REQUIRED)
target_sources(shared PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/adsdataset.h ${CMAKE_CURRENT_LIST_DIR}/adsdataset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/contactnumbers.h ${CMAKE_CURRENT_LIST_DIR}/contactnumbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dbcreate.h ${CMAKE_CURRENT_LIST_DIR}/dbcreate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dbgerman.h ${CMAKE_CURRENT_LIST_DIR}/dbgerman.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dm2.h ${CMAKE_CURRENT_LIST_DIR}/dm2.cpp)
target_link_libraries(shared PUBLIC SQLite::SQLite3)

# A build tool, kept out of the programs' folder.
add_executable(velmora-mkdb ${CMAKE_CURRENT_LIST_DIR}/tools/velmora-mkdb.cpp)
target_link_libraries(velmora-mkdb PRIVATE shared)
set_target_properties(velmora-mkdb PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
