# Warnings for the project's own targets: on, and errors.
function(montarix_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
