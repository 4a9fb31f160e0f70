# Sanitizer and fuzzer configurations, applied to every target of the tree so
# that the host libraries, the plug-in and the programs all carry them.
#   MONTARIX_SANITIZE  AddressSanitizer + UndefinedBehaviorSanitizer (gcc or clang)
#   MONTARIX_TSAN      ThreadSanitizer (gcc or clang)
#   MONTARIX_FUZZ      clang: coverage for libFuzzer everywhere, AddressSanitizer
#                      and UndefinedBehaviorSanitizer; fuzz targets link libFuzzer
set(montarix_sanitizer_modes 0)
foreach(mode MONTARIX_SANITIZE MONTARIX_TSAN MONTARIX_FUZZ)
  if(${mode})
    math(EXPR montarix_sanitizer_modes "${montarix_sanitizer_modes} + 1")
  endif()
endforeach()
if(montarix_sanitizer_modes GREATER 1)
  message(FATAL_ERROR "MONTARIX_SANITIZE, MONTARIX_TSAN and MONTARIX_FUZZ exclude each other: use one build folder each")
endif()

if(MONTARIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(MONTARIX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(MONTARIX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MONTARIX_FUZZ needs clang (libFuzzer): configure with CC=clang CXX=clang++")
  endif()
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  # The shared sanitizer runtime: the shared libraries (linked with
  # --no-undefined) then find its symbols as the programs do.
  add_link_options(-fsanitize=address,undefined -shared-libasan)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                  OUTPUT_VARIABLE montarix_clang_runtime_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_link_options(-Wl,-rpath,${montarix_clang_runtime_dir})
  # Fuzz targets take libFuzzer as a plain archive: -fsanitize=fuzzer would put
  # the C++ library ahead of the sanitizer runtime, which then refuses to start.
  set(MONTARIX_LIBFUZZER ${montarix_clang_runtime_dir}/libclang_rt.fuzzer-x86_64.a)
endif()
