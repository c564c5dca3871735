# Sourced by the scripts that run real windows. Gives a scratch folder ($work), the processes
# started in it ($pids: stopped last-first on exit, SIGINT and then SIGKILL a second later), a
# private X server and the windows' kept settings. The caller sets $tag, its name in messages.
work=$(mktemp -d)
pids=()
stop_started() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -INT "${pids[i]}" 2>/dev/null || true; done
  sleep 1
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_started EXIT

# start_xvfb WxH: an X server of that size for this script alone; exports DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "$tag: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
}

# scratch_settings TEXT: the windows keep their settings in the scratch folder, never the user's.
scratch_settings() {
  export XDG_CONFIG_HOME="$work/config"
  mkdir -p "$XDG_CONFIG_HOME/skiprock"
  printf '%s\n' "$1" >"$XDG_CONFIG_HOME/skiprock/settings.toml"
}
