# Shared by the scripts and the test scripts: the repository root, a free loopback port, and
# one exit trap that runs every registered clean-up step (last registered runs first).
# Source it; it sets no shell options of its own.

FERROLITH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# A TCP port on 127.0.0.1 that nothing listens on at this moment, chosen by the kernel.
free_port() {
  node -e '
    const s = require("net").createServer();
    s.listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });'
}

_ferrolith_exit_steps=()
_ferrolith_exit_owner=""
# on_exit <command…>: runs the command when the script ends (normally or on a signal). A
# subshell keeps a list of its own: it never runs its parent's steps.
on_exit() {
  if [ "$_ferrolith_exit_owner" != "$BASHPID" ]; then
    _ferrolith_exit_steps=()
    _ferrolith_exit_owner=$BASHPID
  fi
  _ferrolith_exit_steps=("$(printf '%q ' "$@")" "${_ferrolith_exit_steps[@]}")
  trap _ferrolith_run_exit_steps EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
_ferrolith_run_exit_steps() {
  [ "$_ferrolith_exit_owner" = "$BASHPID" ] || return 0
  local step
  for step in "${_ferrolith_exit_steps[@]}"; do eval "$step" || true; done
  _ferrolith_exit_steps=()
}
