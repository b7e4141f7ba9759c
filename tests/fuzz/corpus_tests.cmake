# Corpus regressions of the native fuzz targets, in the cross build's test
# suite: each target runs once over every input of corpus/<name>/ and fails
# on any finding. The targets are native programs of the build in
# ORVEX_FUZZ_BINARY_DIR (scripts/test builds it first), run as they are,
# not through the emulator. known/<name>/ holds inputs of faults that are
# still open; they are not part of the regression.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
foreach(name ${ORVEX_FUZZ_TARGETS})
  add_test(NAME fuzz_corpus.${name}
    COMMAND ${ORVEX_FUZZ_BINARY_DIR}/fuzz_${name} -runs=0
      -artifact_prefix=${ORVEX_FUZZ_BINARY_DIR}/regression-${name}-
      ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
  set_tests_properties(fuzz_corpus.${name} PROPERTIES TIMEOUT 120)
endforeach()
