# The USB adapter driver lives in the transport library (libusb, Qt).
if(NOT TARGET jz_transport)
  set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  return()
endif()
target_link_libraries(${target} PRIVATE jz_transport)
