# voxa_embed_folder(<folder> <function> <url-prefix> <out-var>): generates a C++ source
# whose function <function>() answers the content table of every file under <folder>.
# The list file changes when files come or go, which regenerates the table without any
# edit to the calling CMakeLists.
function(voxa_embed_folder folder function prefix out_var)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*)
  list(FILTER files EXCLUDE REGEX "(^|/)\\.")
  list(SORT files)
  string(JOIN "\n" listing ${files})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${function}_files.txt)
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${listing}\n")
  list(TRANSFORM files PREPEND ${folder}/ OUTPUT_VARIABLE paths)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND embed_content ${folder} ${list_file} ${output} ${function} ${prefix}
    DEPENDS embed_content ${list_file} ${paths}
    COMMENT "Embedding ${folder}"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
