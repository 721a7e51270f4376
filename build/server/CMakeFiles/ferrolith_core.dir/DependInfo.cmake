
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/sync/build/server/generated/migrations.cpp" "CMakeFiles/ferrolith_core.dir/generated/migrations.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/generated/migrations.cpp.o.d"
  "/work/wt/sync/server/src/app/settings.cpp" "CMakeFiles/ferrolith_core.dir/src/app/settings.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/app/settings.cpp.o.d"
  "/work/wt/sync/server/src/app/token_key.cpp" "CMakeFiles/ferrolith_core.dir/src/app/token_key.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/app/token_key.cpp.o.d"
  "/work/wt/sync/server/src/http/api.cpp" "CMakeFiles/ferrolith_core.dir/src/http/api.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/http/api.cpp.o.d"
  "/work/wt/sync/server/src/service/crypto.cpp" "CMakeFiles/ferrolith_core.dir/src/service/crypto.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/service/crypto.cpp.o.d"
  "/work/wt/sync/server/src/service/json_text.cpp" "CMakeFiles/ferrolith_core.dir/src/service/json_text.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/service/json_text.cpp.o.d"
  "/work/wt/sync/server/src/service/login_throttle.cpp" "CMakeFiles/ferrolith_core.dir/src/service/login_throttle.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/service/login_throttle.cpp.o.d"
  "/work/wt/sync/server/src/service/sync_service.cpp" "CMakeFiles/ferrolith_core.dir/src/service/sync_service.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/service/sync_service.cpp.o.d"
  "/work/wt/sync/server/src/service/tokens.cpp" "CMakeFiles/ferrolith_core.dir/src/service/tokens.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/service/tokens.cpp.o.d"
  "/work/wt/sync/server/src/service/vault_document.cpp" "CMakeFiles/ferrolith_core.dir/src/service/vault_document.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/service/vault_document.cpp.o.d"
  "/work/wt/sync/server/src/store/open_store.cpp" "CMakeFiles/ferrolith_core.dir/src/store/open_store.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/store/open_store.cpp.o.d"
  "/work/wt/sync/server/src/store/postgres/postgres_store.cpp" "CMakeFiles/ferrolith_core.dir/src/store/postgres/postgres_store.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/store/postgres/postgres_store.cpp.o.d"
  "/work/wt/sync/server/src/store/sqlite/sqlite_store.cpp" "CMakeFiles/ferrolith_core.dir/src/store/sqlite/sqlite_store.cpp.o" "gcc" "CMakeFiles/ferrolith_core.dir/src/store/sqlite/sqlite_store.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
