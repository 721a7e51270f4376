# CMake generated Testfile for 
# Source directory: /work/wt/sync/server
# Build directory: /work/wt/sync/build/server
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
subdirs("tests")
