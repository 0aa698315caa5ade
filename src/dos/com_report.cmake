# Writes the size report and the symbol list of a .COM, and refuses one over the limit.
execute_process(COMMAND ${NM} -n ${ELF} OUTPUT_FILE ${SYMBOLS} RESULT_VARIABLE nm_status)
if(NOT nm_status EQUAL 0)
  message(FATAL_ERROR "no symbols from ${ELF}")
endif()
file(SIZE ${COM} com_bytes)
file(SIZE ${HEAD} head_bytes)
file(SIZE ${DATA} data_bytes)
math(EXPR image_bytes "${head_bytes} + ${data_bytes}")
execute_process(COMMAND ${AWK} -v com_bytes=${com_bytes} -v image_bytes=${image_bytes}
                        -v limit=${LIMIT} -f ${SCRIPT} ${MAP}
                OUTPUT_FILE ${REPORT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "size report failed")
endif()
if(com_bytes GREATER LIMIT)
  file(REMOVE ${COM})
  message(FATAL_ERROR "${COM} has ${com_bytes} bytes, more than ${LIMIT}; see ${REPORT}")
endif()
