# Settings object, call-log files, caller and service helpers.
velmora_add_test(lurvikini_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/lurvikini_test.cpp LIBS shared)
velmora_add_test(logs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/logs_test.cpp LIBS shared)
velmora_add_test(tvc_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tvc_test.cpp LIBS shared)
