# CMake generated Testfile for 
# Source directory: /work/wt/sync/server/tests
# Build directory: /work/wt/sync/build/server/tests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
