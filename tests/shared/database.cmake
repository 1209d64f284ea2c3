# Contact database: number forms, German text rules, dataset layer, TDM2.
velmora_add_test(database_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/contactdb_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/contactnumbers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dbgerman_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/adsdataset_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dm2_test.cpp
  LIBS shared)
# The staged database is checked too.
add_dependencies(database_test contact-db)
