# cmake -DLIBRARY=file -DKIND=elf|dll -DTOOL=nm|objdump -P check_exports.cmake
# Lists what the library exports and fails unless it is ProcessQelRequest
# alone. ELF: the defined dynamic symbols (nm -D --defined-only). DLL: the
# export name table of objdump -p, plus the imported DLLs, which must all be
# part of Windows itself.
cmake_minimum_required(VERSION 3.20)
set(expected "ProcessQelRequest")

if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "library not found: ${LIBRARY}")
endif()

if(KIND STREQUAL "elf")
  execute_process(COMMAND "${TOOL}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed (${rc}): ${err}")
  endif()
  set(exported "")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # "<address> <type> <name>[@@version]"
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ @]+)")
      list(APPEND exported "${CMAKE_MATCH_1}")
    elseif(NOT line STREQUAL "")
      message(FATAL_ERROR "unexpected line from ${TOOL}: ${line}")
    endif()
  endforeach()
elseif(KIND STREQUAL "dll")
  execute_process(COMMAND "${TOOL}" -p "${LIBRARY}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed (${rc}): ${err}")
  endif()
  set(exported "")
  set(imports "")
  set(address_count "")
  set(in_names OFF)
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(in_names ON)
    elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
      list(APPEND exported "${CMAKE_MATCH_1}")
    elseif(in_names)
      set(in_names OFF)
    endif()
    # "Number in: Export Address Table <hex>" counts every export, also
    # those reachable by ordinal only.
    # (The first such line; a later one gives the table's address.)
    if(address_count STREQUAL "" AND
       line MATCHES "^[ \t]*Export Address Table[ \t]+([0-9a-fA-F]+)$")
      set(address_count "${CMAKE_MATCH_1}")
    endif()
    if(line MATCHES "DLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" dll)
      list(APPEND imports "${dll}")
    endif()
  endforeach()
  # The system's own DLLs; a runtime DLL of the compiler (libgcc_s, libstdc++,
  # libwinpthread) here would mean a static link went missing.
  set(system_dlls kernel32.dll msvcrt.dll user32.dll advapi32.dll ws2_32.dll
    shell32.dll ole32.dll)
  if(NOT address_count MATCHES "^0*1$")
    message(FATAL_ERROR "${LIBRARY} has '${address_count}' entries in its export address table, expected 1")
  endif()
  foreach(dll IN LISTS imports)
    if(NOT dll IN_LIST system_dlls)
      message(FATAL_ERROR "${LIBRARY} needs ${dll}, which is not part of Windows")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "KIND must be elf or dll, not '${KIND}'")
endif()

if(NOT exported STREQUAL expected)
  string(REPLACE ";" ", " shown "${exported}")
  message(FATAL_ERROR "${LIBRARY} exports [${shown}], expected [${expected}]")
endif()
message(STATUS "${LIBRARY} exports ${expected} only")
