# Run as a script (cmake -P) by the build: lists the symbols of the
# program's own code (names holding "vantorel") that the shared module IN
# takes from the program, as linker options in the response file OUT: each
# is kept in the program (--undefined) and put in its dynamic symbol table
# (--export-dynamic-symbol), and nothing else is exported.
execute_process(COMMAND "${NM}" -D --undefined-only --format=just-symbols "${IN}"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${IN}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
set(content "")
foreach(s IN LISTS symbols)
  if(s MATCHES "vantorel")
    string(APPEND content "--undefined=${s}\n--export-dynamic-symbol=${s}\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${content}")
