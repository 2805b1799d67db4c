# Common compile settings for every Quilp target.
function(quilp_target target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUILP_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_TO_ASCII QT_NO_URL_CAST_FROM_STRING QT_USE_QSTRINGBUILDER QT_NO_KEYWORDS)
endfunction()

# Adds the units of one source folder to a target: a bare name is <name>.cpp with <name>.h,
# a name with an extension is that one file.
function(quilp_sources target folder)
  foreach(unit IN LISTS ARGN)
    if(unit MATCHES "\\.")
      target_sources(${target} PRIVATE ${folder}/${unit})
    else()
      target_sources(${target} PRIVATE ${folder}/${unit}.cpp ${folder}/${unit}.h)
    endif()
  endforeach()
endfunction()
