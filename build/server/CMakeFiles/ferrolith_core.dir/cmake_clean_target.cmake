file(REMOVE_RECURSE
  "libferrolith_core.a"
)
