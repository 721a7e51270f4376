# Empty compiler generated dependencies file for ferrolith_core.
# This may be replaced when dependencies are built.
