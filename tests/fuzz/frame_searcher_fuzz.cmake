# The searcher lives in the transport library (Qt); the clang fuzz build has only jz_engine.
if(NOT TARGET jz_transport)
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  return()
endif()
target_link_libraries(${target} PRIVATE jz_transport)
