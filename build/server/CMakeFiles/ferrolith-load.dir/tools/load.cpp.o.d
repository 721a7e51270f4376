CMakeFiles/ferrolith-load.dir/tools/load.cpp.o: \
 /work/wt/sync/server/tools/load.cpp /usr/include/stdc-predef.h
