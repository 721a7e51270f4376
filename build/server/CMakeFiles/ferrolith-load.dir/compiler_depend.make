# Empty compiler generated dependencies file for ferrolith-load.
# This may be replaced when dependencies are built.
