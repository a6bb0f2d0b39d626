# Fails when a file of the core includes a Qt header.
file(GLOB_RECURSE files "${ROOT}/core/*" "${ROOT}/discovery/*" "${ROOT}/transfer/*"
     "${ROOT}/export/*" "${ROOT}/roundtrip/*")
foreach(f IN LISTS files)
  file(STRINGS "${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]Q[A-Za-z]+")
  if(hits)
    message(FATAL_ERROR "${f} includes Qt: ${hits}")
  endif()
endforeach()
