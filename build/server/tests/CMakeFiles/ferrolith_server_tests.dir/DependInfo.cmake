
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/sync/server/tests/cli_test.cpp" "tests/CMakeFiles/ferrolith_server_tests.dir/cli_test.cpp.o" "gcc" "tests/CMakeFiles/ferrolith_server_tests.dir/cli_test.cpp.o.d"
  "/work/wt/sync/server/tests/concurrency_crash_test.cpp" "tests/CMakeFiles/ferrolith_server_tests.dir/concurrency_crash_test.cpp.o" "gcc" "tests/CMakeFiles/ferrolith_server_tests.dir/concurrency_crash_test.cpp.o.d"
  "/work/wt/sync/server/tests/crypto_json_test.cpp" "tests/CMakeFiles/ferrolith_server_tests.dir/crypto_json_test.cpp.o" "gcc" "tests/CMakeFiles/ferrolith_server_tests.dir/crypto_json_test.cpp.o.d"
  "/work/wt/sync/server/tests/http_api_test.cpp" "tests/CMakeFiles/ferrolith_server_tests.dir/http_api_test.cpp.o" "gcc" "tests/CMakeFiles/ferrolith_server_tests.dir/http_api_test.cpp.o.d"
  "/work/wt/sync/server/tests/settings_test.cpp" "tests/CMakeFiles/ferrolith_server_tests.dir/settings_test.cpp.o" "gcc" "tests/CMakeFiles/ferrolith_server_tests.dir/settings_test.cpp.o.d"
  "/work/wt/sync/server/tests/store_test.cpp" "tests/CMakeFiles/ferrolith_server_tests.dir/store_test.cpp.o" "gcc" "tests/CMakeFiles/ferrolith_server_tests.dir/store_test.cpp.o.d"
  "/work/wt/sync/server/tests/support/fixtures.cpp" "tests/CMakeFiles/ferrolith_server_tests.dir/support/fixtures.cpp.o" "gcc" "tests/CMakeFiles/ferrolith_server_tests.dir/support/fixtures.cpp.o.d"
  "/work/wt/sync/server/tests/support/server_process.cpp" "tests/CMakeFiles/ferrolith_server_tests.dir/support/server_process.cpp.o" "gcc" "tests/CMakeFiles/ferrolith_server_tests.dir/support/server_process.cpp.o.d"
  "/work/wt/sync/server/tests/tokens_throttle_test.cpp" "tests/CMakeFiles/ferrolith_server_tests.dir/tokens_throttle_test.cpp.o" "gcc" "tests/CMakeFiles/ferrolith_server_tests.dir/tokens_throttle_test.cpp.o.d"
  "/work/wt/sync/server/tests/vault_document_test.cpp" "tests/CMakeFiles/ferrolith_server_tests.dir/vault_document_test.cpp.o" "gcc" "tests/CMakeFiles/ferrolith_server_tests.dir/vault_document_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/sync/build/server/CMakeFiles/ferrolith_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
