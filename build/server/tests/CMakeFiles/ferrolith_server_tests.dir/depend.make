# Empty dependencies file for ferrolith_server_tests.
# This may be replaced when dependencies are built.
