file(REMOVE_RECURSE
  "CMakeFiles/ferrolith-load.dir/tools/load.cpp.o"
  "CMakeFiles/ferrolith-load.dir/tools/load.cpp.o.d"
  "ferrolith-load"
  "ferrolith-load.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/ferrolith-load.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
