# Every target links quenvarro_flags; nothing goes into the global flags.
add_library(quenvarro_flags INTERFACE)
target_compile_features(quenvarro_flags INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(quenvarro_flags INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wold-style-cast -Wnon-virtual-dtor>)
target_compile_definitions(quenvarro_flags INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(QUENVARRO_SANITIZE)
  target_compile_options(quenvarro_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(quenvarro_flags INTERFACE -fsanitize=address,undefined)
endif()
if(QUENVARRO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUENVARRO_FUZZ needs clang (libFuzzer)")
  endif()
  # Coverage for libFuzzer in every target; only the fuzz programs link its
  # main. Checksums that would stop a mutated input at the door (ZIP CRC-32)
  # are skipped in this build alone, so mutations reach the parsers behind.
  target_compile_options(quenvarro_flags INTERFACE -fsanitize=fuzzer-no-link)
  target_compile_definitions(quenvarro_flags INTERFACE FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
endif()
