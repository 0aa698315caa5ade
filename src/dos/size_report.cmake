# Writes the size report of a .COM and refuses one over the limit.
file(SIZE ${COM} bytes)
execute_process(COMMAND ${AWK} -v com_bytes=${bytes} -v limit=${LIMIT} -f ${SCRIPT} ${MAP}
                OUTPUT_FILE ${REPORT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "size report failed")
endif()
if(bytes GREATER LIMIT)
  file(REMOVE ${COM})
  message(FATAL_ERROR "${COM} has ${bytes} bytes, more than ${LIMIT}; see ${REPORT}")
endif()
