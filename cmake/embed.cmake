# vantorel_embed(<out_var> HEADER <header> FUNCTION <qualified name>
#                [BASE <folder>] FILES <file>...)
#
# Compiles data files into the program. Generates a source file that
# defines the function, declared in HEADER as
#   std::span<const vantorel::core::EmbeddedFile> <name>();
# giving each file's name and bytes, in the order given, and puts the
# generated file's path in <out_var> for the package's SOURCES. The name is
# the file's base name, or, with BASE, its path below that folder
# ("partials/icons.html"), so that files of several folders can be looked
# up by path. Nothing beyond CMake itself runs: the bytes are written as an
# array literal.
set(VANTOREL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake)

function(vantorel_embed out_var)
  cmake_parse_arguments(E "" "HEADER;FUNCTION;BASE" "FILES" ${ARGN})
  string(REGEX REPLACE "[^A-Za-z0-9_]" "_" stem "${E_FUNCTION}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${stem}.cpp)
  string(REPLACE ";" "|" files "${E_FILES}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DHEADER=${E_HEADER} -DFUNCTION=${E_FUNCTION}
            -DBASE=${E_BASE} -DFILES=${files} -P ${VANTOREL_EMBED_SCRIPT}
    DEPENDS ${E_FILES} ${VANTOREL_EMBED_SCRIPT}
    COMMENT "Embedding data for ${E_FUNCTION}"
    VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
