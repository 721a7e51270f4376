file(REMOVE_RECURSE
  "CMakeFiles/ferrolith-server.dir/src/main.cpp.o"
  "CMakeFiles/ferrolith-server.dir/src/main.cpp.o.d"
  "ferrolith-server"
  "ferrolith-server.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/ferrolith-server.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
