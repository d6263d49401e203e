# cmake --build BUILD --target bench: the screener against a plain loop over
# the same tools, table in proof/bench/RESULTS.md. Only meaningful in a
# build without sanitizers; never part of the tests.
add_executable(vorkelt-bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench.cpp)
if(VORKELT_SANITIZE)
  add_custom_target(bench
    COMMAND ${CMAKE_COMMAND} -E echo "bench: configure a build with -DVORKELT_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release; sanitizers would be measured instead of the screener"
    COMMAND ${CMAKE_COMMAND} -E false)
else()
  set(VORKELT_BENCH_ARGS "" CACHE STRING "Extra options for vorkelt-bench, e.g. --runs 3 --sizes 10,100")
  separate_arguments(vorkelt_bench_extra UNIX_COMMAND "${VORKELT_BENCH_ARGS}")
  add_custom_target(bench
    COMMAND vorkelt-bench --bin ${CMAKE_BINARY_DIR}/bin --loop ${CMAKE_CURRENT_LIST_DIR}/plain-loop
            --out ${CMAKE_CURRENT_LIST_DIR}/RESULTS.md ${vorkelt_bench_extra}
    DEPENDS vorkelt-bench vorkelt vorkelt-command vorkelt-standin
    USES_TERMINAL VERBATIM)
endif()
