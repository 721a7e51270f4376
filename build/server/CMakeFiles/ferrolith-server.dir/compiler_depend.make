# Empty compiler generated dependencies file for ferrolith-server.
# This may be replaced when dependencies are built.
