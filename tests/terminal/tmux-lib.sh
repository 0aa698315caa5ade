# Shared by the tmux tests: a private tmux server, checks that count, and waits on what the
# pane shows. Set `socket` and `session` before sourcing this, and `work`, a folder the test
# removes when it ends: the server's socket goes there, since tmux leaves it behind.
[ -z "${work:-}" ] || export TMUX_TMPDIR=$work
passed=0
failed=0
check() {  # description, then a command that must succeed
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
  fi
}

t() { tmux -L "$socket" "$@"; }
screen() { t capture-pane -p -t "$session" "$@" 2>/dev/null; }

wait_for() {  # a pattern on the screen, within seconds
  local pattern=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 20; i++)); do
    screen | grep -q -- "$pattern" && return 0
    sleep 0.05
  done
  echo "timed out waiting for '$pattern'; the screen:"
  screen
  return 1
}

# Keys typed while the program starts (it times its pause loop after drawing the form) are
# flushed, as on a PC: a person, and these tests, type once the screen has been still a while.
wait_still() {
  local last now i
  last=$(screen -e)
  for ((i = 0; i < 100; i++)); do
    sleep 1
    now=$(screen -e)
    [ "$now" = "$last" ] && return 0
    last=$now
  done
  return 1
}

report() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
}
