# kestrane_warnings(target): the project's warning set, errors when KESTRANE_WERROR is on.
function(kestrane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    $<$<BOOL:${KESTRANE_WERROR}>:-Werror>)
endfunction()
