# The EDS parser needs Qt Core and Sql. The normal build links the CANopen library; the clang fuzz build
# (engine only) compiles the parser and the database code into the target and finds Debian's Qt itself.
if(TARGET jz_canopen)
  target_link_libraries(${target} PRIVATE jz_canopen)
  return()
endif()
find_package(Qt6 6.4 QUIET COMPONENTS Core Sql)
if(NOT Qt6Sql_FOUND)
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  return()
endif()
target_sources(${target} PRIVATE ${JZ_ROOT}/canopen/EDSParser.h ${JZ_ROOT}/canopen/EDSParser.cpp
               ${JZ_ROOT}/canopen/edsDatabase.cpp ${CMAKE_CURRENT_SOURCE_DIR}/support/logger_debug_stub.cpp)
target_link_libraries(${target} PRIVATE Qt6::Core Qt6::Sql)
set_target_properties(${target} PROPERTIES AUTOMOC ON)
