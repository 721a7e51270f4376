file(REMOVE_RECURSE
  "CMakeFiles/ferrolith_server_tests.dir/cli_test.cpp.o"
  "CMakeFiles/ferrolith_server_tests.dir/cli_test.cpp.o.d"
  "CMakeFiles/ferrolith_server_tests.dir/concurrency_crash_test.cpp.o"
  "CMakeFiles/ferrolith_server_tests.dir/concurrency_crash_test.cpp.o.d"
  "CMakeFiles/ferrolith_server_tests.dir/crypto_json_test.cpp.o"
  "CMakeFiles/ferrolith_server_tests.dir/crypto_json_test.cpp.o.d"
  "CMakeFiles/ferrolith_server_tests.dir/http_api_test.cpp.o"
  "CMakeFiles/ferrolith_server_tests.dir/http_api_test.cpp.o.d"
  "CMakeFiles/ferrolith_server_tests.dir/settings_test.cpp.o"
  "CMakeFiles/ferrolith_server_tests.dir/settings_test.cpp.o.d"
  "CMakeFiles/ferrolith_server_tests.dir/store_test.cpp.o"
  "CMakeFiles/ferrolith_server_tests.dir/store_test.cpp.o.d"
  "CMakeFiles/ferrolith_server_tests.dir/support/fixtures.cpp.o"
  "CMakeFiles/ferrolith_server_tests.dir/support/fixtures.cpp.o.d"
  "CMakeFiles/ferrolith_server_tests.dir/support/server_process.cpp.o"
  "CMakeFiles/ferrolith_server_tests.dir/support/server_process.cpp.o.d"
  "CMakeFiles/ferrolith_server_tests.dir/tokens_throttle_test.cpp.o"
  "CMakeFiles/ferrolith_server_tests.dir/tokens_throttle_test.cpp.o.d"
  "CMakeFiles/ferrolith_server_tests.dir/vault_document_test.cpp.o"
  "CMakeFiles/ferrolith_server_tests.dir/vault_document_test.cpp.o.d"
  "ferrolith_server_tests"
  "ferrolith_server_tests.pdb"
  "ferrolith_server_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/ferrolith_server_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
