# The sequence calibration description lives in the transport library (Qt): where it is built, the target
# cuts with it too.
if(TARGET jz_transport)
  target_link_libraries(${target} PRIVATE jz_transport)
  target_compile_definitions(${target} PRIVATE JZ_FUZZ_SEQ_CAL=1)
endif()
