# The state store lives in the services library (Qt).
if(NOT TARGET jz_services)
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  return()
endif()
target_link_libraries(${target} PRIVATE jz_services)
