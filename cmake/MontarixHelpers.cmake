# Warnings for the project's own targets: on; errors only with MONTARIX_WERROR,
# so that a compiler with a new false positive still builds a plain checkout.
function(montarix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(MONTARIX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
