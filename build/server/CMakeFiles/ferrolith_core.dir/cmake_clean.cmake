file(REMOVE_RECURSE
  "CMakeFiles/ferrolith_core.dir/generated/migrations.cpp.o"
  "CMakeFiles/ferrolith_core.dir/generated/migrations.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/app/settings.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/app/settings.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/app/token_key.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/app/token_key.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/http/api.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/http/api.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/service/crypto.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/service/crypto.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/service/json_text.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/service/json_text.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/service/login_throttle.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/service/login_throttle.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/service/sync_service.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/service/sync_service.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/service/tokens.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/service/tokens.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/service/vault_document.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/service/vault_document.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/store/open_store.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/store/open_store.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/store/postgres/postgres_store.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/store/postgres/postgres_store.cpp.o.d"
  "CMakeFiles/ferrolith_core.dir/src/store/sqlite/sqlite_store.cpp.o"
  "CMakeFiles/ferrolith_core.dir/src/store/sqlite/sqlite_store.cpp.o.d"
  "libferrolith_core.a"
  "libferrolith_core.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/ferrolith_core.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
