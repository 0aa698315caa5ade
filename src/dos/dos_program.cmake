# Building DOS programs from the core: g++ in 16-bit mode driven directly, so that none of the
# host's flags or sanitizers reach them, then ld with the tiny-model script and objcopy. No
# libgcc: an operation the core would need it for (64-bit division, say) fails the link.
#
# Sets TAPIKEYER_DOS_AVAILABLE when the tools are there and defines tapikeyer_dos_program.

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(dos_cxx_default ${CMAKE_CXX_COMPILER})
else()
  find_program(dos_cxx_default g++)
endif()
set(TAPIKEYER_DOS_CXX ${dos_cxx_default} CACHE FILEPATH "g++ that makes the 16-bit code")
find_program(TAPIKEYER_DOS_LD ld)
find_program(TAPIKEYER_DOS_OBJCOPY objcopy)
find_program(TAPIKEYER_DOS_NM nm)
find_program(TAPIKEYER_DOS_AWK awk)
find_program(TAPIKEYER_DOS_PYTHON python3)
set(TAPIKEYER_DOS_AVAILABLE OFF)
if(TAPIKEYER_DOS_CXX AND TAPIKEYER_DOS_LD AND TAPIKEYER_DOS_OBJCOPY AND TAPIKEYER_DOS_NM
   AND TAPIKEYER_DOS_AWK AND TAPIKEYER_DOS_PYTHON)
  execute_process(COMMAND ${TAPIKEYER_DOS_CXX} -m16 -march=i386 -ffreestanding -x c++ -c
                          /dev/null -o ${CMAKE_BINARY_DIR}/dos_probe.o
                  RESULT_VARIABLE dos_probe_status OUTPUT_QUIET ERROR_QUIET)
  if(dos_probe_status EQUAL 0)
    set(TAPIKEYER_DOS_AVAILABLE ON)
  endif()
endif()

set(TAPIKEYER_DOS_DIR ${CMAKE_CURRENT_LIST_DIR})
# Size decides: arguments in registers and popped by the callee, no frame pointer, no padding
# of arrays beyond what the ABI asks, no jump tables (their entries are 32-bit here), and the
# link optimises across files. The objects keep their plain code too, for the size report.
set(TAPIKEYER_DOS_CXX_FLAGS
  -std=c++20 -m16 -march=i386 -mtune=generic -Os -ffreestanding -fno-exceptions -fno-rtti
  -fno-pic -fno-pie -fno-asynchronous-unwind-tables -fno-threadsafe-statics
  -fno-stack-protector -ffunction-sections -fdata-sections -fomit-frame-pointer -mregparm=3
  -mrtd -mpreferred-stack-boundary=2 -malign-data=abi -fno-jump-tables
  -Wall -Wextra -Wpedantic -Wshadow -Werror)
set(TAPIKEYER_DOS_LTO_FLAGS -flto -ffat-lto-objects)
# The block moves stay out of the link-time optimisation, which would see through them and
# could call them from inside themselves.
set(TAPIKEYER_DOS_PLAIN_SOURCES ${TAPIKEYER_DOS_DIR}/memory.cpp)

# The object of one source for the DOS build, compiled once per folder and flavour.
function(tapikeyer_dos_object source flavour defines out_var)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${source})
  set(object ${CMAKE_CURRENT_BINARY_DIR}/dos-obj/${flavour}/${rel}.o)
  get_property(known DIRECTORY PROPERTY TAPIKEYER_DOS_OBJECTS)
  if(NOT object IN_LIST known)
    set_property(DIRECTORY APPEND PROPERTY TAPIKEYER_DOS_OBJECTS ${object})
    get_filename_component(dir ${object} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    list(TRANSFORM defines PREPEND -D)
    set(lto ${TAPIKEYER_DOS_LTO_FLAGS})
    if(source IN_LIST TAPIKEYER_DOS_PLAIN_SOURCES)
      set(lto -fno-lto)
    endif()
    add_custom_command(OUTPUT ${object}
      COMMAND ${TAPIKEYER_DOS_CXX} ${TAPIKEYER_DOS_CXX_FLAGS} ${lto} ${defines}
              -I${CMAKE_SOURCE_DIR}/src -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source}
      DEPFILE ${object}.d
      COMMENT "DOS: compiling ${rel}"
      VERBATIM)
  endif()
  set(${out_var} ${object} PARENT_SCOPE)
endfunction()

# tapikeyer_dos_program(NAME OUTPUT_DIR dir SOURCES s... [SEAM_DEFINES d...] [SIZE_LIMIT n]
#                       [EXCLUDE_FROM_ALL])
# links dir/NAME.COM from the sources, the start-up and a seam built with SEAM_DEFINES, and
# writes dir/NAME.size, the bytes each source brings, dir/NAME.map, the map of the link, and
# dir/NAME.symbols, its symbols by address. The global property TAPIKEYER_DOS_<NAME>_DATA names
# the file of its data as linked, before packing. A .COM over SIZE_LIMIT
# bytes fails the build. The target is <name>_com in lower case.
function(tapikeyer_dos_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXCLUDE_FROM_ALL" "OUTPUT_DIR;SIZE_LIMIT"
                        "SOURCES;SEAM_DEFINES")
  if(NOT arg_SIZE_LIMIT)
    set(arg_SIZE_LIMIT 65280)
  endif()
  set(objects)
  foreach(source IN LISTS arg_SOURCES ITEMS ${TAPIKEYER_DOS_DIR}/start.S
          ${TAPIKEYER_DOS_DIR}/startup.cpp ${TAPIKEYER_DOS_DIR}/memory.cpp
          ${TAPIKEYER_DOS_DIR}/command_tail.cpp)
    tapikeyer_dos_object(${source} common "" object)
    list(APPEND objects ${object})
  endforeach()
  if(arg_SEAM_DEFINES)
    set(flavour ${name})
  else()
    set(flavour common)
  endif()
  tapikeyer_dos_object(${TAPIKEYER_DOS_DIR}/seam.cpp ${flavour} "${arg_SEAM_DEFINES}" seam)
  list(APPEND objects ${seam})

  set(out ${arg_OUTPUT_DIR})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(script ${TAPIKEYER_DOS_DIR}/tiny.ld)
  set(ld_flags -m elf_i386 --gc-sections --orphan-handling=error --no-warn-rwx-segments
      -z noexecstack --build-id=none -T ${script})
  list(TRANSFORM ld_flags PREPEND -Wl, OUTPUT_VARIABLE driver_ld_flags)
  add_custom_command(OUTPUT ${out}/${name}.COM ${out}/${name}.size
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out} ${work}
    # The program: linked through g++ for the link-time optimisation, with nothing but our
    # objects (no start files, no libgcc).
    COMMAND ${TAPIKEYER_DOS_CXX} ${TAPIKEYER_DOS_CXX_FLAGS} ${TAPIKEYER_DOS_LTO_FLAGS} -nostdlib
            -static ${driver_ld_flags} -Wl,-Map=${out}/${name}.map -o ${work}/${name}.elf
            ${objects}
    COMMAND ${TAPIKEYER_DOS_OBJCOPY} -O binary -j .text ${work}/${name}.elf ${work}/head.bin
    COMMAND ${TAPIKEYER_DOS_OBJCOPY} -O binary -j .data ${work}/${name}.elf ${work}/data.bin
    COMMAND ${TAPIKEYER_DOS_PYTHON} ${TAPIKEYER_DOS_DIR}/pack_data.py ${work}/head.bin
            ${work}/data.bin ${out}/${name}.COM
    # The same objects linked plainly, file by file, for the bytes each source brings.
    COMMAND ${TAPIKEYER_DOS_LD} ${ld_flags} -Map=${work}/plain.map -o ${work}/plain.elf
            ${objects}
    COMMAND ${CMAKE_COMMAND} -DNM=${TAPIKEYER_DOS_NM} -DELF=${work}/${name}.elf
            -DSYMBOLS=${out}/${name}.symbols -DCOM=${out}/${name}.COM -DHEAD=${work}/head.bin
            -DDATA=${work}/data.bin -DMAP=${work}/plain.map -DREPORT=${out}/${name}.size
            -DLIMIT=${arg_SIZE_LIMIT} -DAWK=${TAPIKEYER_DOS_AWK}
            -DSCRIPT=${TAPIKEYER_DOS_DIR}/size_report.awk -P ${TAPIKEYER_DOS_DIR}/com_report.cmake
    DEPENDS ${objects} ${script} ${TAPIKEYER_DOS_DIR}/pack_data.py
            ${TAPIKEYER_DOS_DIR}/size_report.awk ${TAPIKEYER_DOS_DIR}/com_report.cmake
    COMMENT "DOS: linking ${name}.COM"
    VERBATIM)
  set_property(GLOBAL PROPERTY TAPIKEYER_DOS_${name}_DATA ${work}/data.bin)
  string(TOLOWER ${name} target)
  if(arg_EXCLUDE_FROM_ALL)
    add_custom_target(${target}_com DEPENDS ${out}/${name}.COM)
  else()
    add_custom_target(${target}_com ALL DEPENDS ${out}/${name}.COM)
  endif()
endfunction()
