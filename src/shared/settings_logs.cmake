# Settings object with the MSN list, call-log files, caller and service helpers.
target_sources(shared PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/_LurvikIniValues.h ${CMAKE_CURRENT_LIST_DIR}/_LurvikIniValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/_logs.h ${CMAKE_CURRENT_LIST_DIR}/_logs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/_tvc.h ${CMAKE_CURRENT_LIST_DIR}/_tvc.cpp
)
