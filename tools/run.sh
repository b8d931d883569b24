#!/usr/bin/env bash
# The service on a simulated machine, from the shell. See usage below.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tools/lib/tree.sh"
bin="$tree/bin"
port=6621
key_store='HKLM\SOFTWARE\Halvetor\HalvetorService'
test_uvc='<QvMsg version="1.0"><Command Name="TestUVC" Return="true"/></QvMsg>'
start_seconds=${START_SECONDS:-15}
send_seconds=${SEND_SECONDS:-20}
case "$start_seconds:$send_seconds" in
  *[!0-9:]*|:*|*:) echo "run.sh: START_SECONDS and SEND_SECONDS must be numbers of seconds" >&2; exit 2 ;;
esac

usage() {
  cat <<EOF
usage: bash tools/run.sh [start]              builds the service, installs it on the machine and starts
                                            it ("HalvetorService.exe -ir"); fails unless it then runs
                                            and listens on 127.0.0.1:$port (within $start_seconds s, START_SECONDS);
                                            says so when it already did
       bash tools/run.sh send ['<QvMsg ...>']  sends one command (default "TestUVC") and prints the
                                            reply; gives up after $send_seconds s (SEND_SECONDS)
       bash tools/run.sh status               the service's state, who listens on port $port, and why the
                                            service does not when it does not
       bash tools/run.sh log [LINES]          the end of the service's log and of the debugger output
       bash tools/run.sh adapters             the machine's network adapters and their state
       bash tools/run.sh stop                 stops and removes the service ("HalvetorService.exe -xu");
                                            fails unless it is then gone and nothing listens on the port
       bash tools/run.sh settings FILE.ini    reads a key line (32 characters) and an IV line (16) from
                                            standard input, installs them on the machine and encrypts
                                            FILE.ini into the service's UI\\Default\\Functions.ini
The machine is the directory HALVETOR_MACHINE names, else ~/.halvetor/machine. The program is
built in build/main and installed into the machine as C:\\Halvetor (drive_c/Halvetor), so that
each machine has its own settings. JOBS sets the build parallelism (default: the cores).
A service started in another network namespace is out of this shell's reach: run.sh says so and
names the command that reaches it.
Files, in the machine directory:
  drive_c/HelperService.log               the service's log
  debug_output.log                        the debugger output of the machine's programs
  drive_c/Halvetor/HalvetorService.log    the log of the switches (-ir, -xu)
EOF
}
usage_error() {
  echo "run.sh: $1" >&2
  echo "usage: bash tools/run.sh [start | send [MESSAGE] | status | log [LINES] | adapters | stop | settings FILE.ini | --help]" >&2
  exit 2
}

# The machine: HALVETOR_MACHINE, or the embedded default.
if [ -n "${HALVETOR_MACHINE:-}" ]; then
  # Absolute, since the switches run in the program's folder.
  machine=$(realpath -m "$HALVETOR_MACHINE")
  export HALVETOR_MACHINE=$machine
elif [ -n "${HOME:-}" ] && [ -w "$HOME" ]; then
  machine=$HOME/.halvetor/machine
else
  machine=/tmp/halvetor-machine-$(id -u)
fi
program_dir="$machine/drive_c/Halvetor"
service_log="$machine/drive_c/HelperService.log"
debug_log="$machine/debug_output.log"
switch_log="$program_dir/HalvetorService.log"

# The service program and what it runs beside it, installed into the machine: it reads its
# settings from its own folder, so every machine keeps its own. Receiver.exe is a stand-in
# receiver that notes each start in C:\sibling-starts.log. The platform's shared libraries go
# with them: the programs look beside themselves first, so they keep the libraries they were
# built with until the next install.
programs=(HalvetorService.exe HalvetorService.exe.manifest Morvane.dll Receiver.exe libwinapi.so libmachine.so)
install_program() {
  build_targets HalvetorService Morvane Receiver machine_console
  mkdir -p "$program_dir"
  local name
  for name in "${programs[@]}"; do
    cmp -s "$bin/$name" "$program_dir/$name" && continue
    # A new file renamed over the old: a running program keeps its own.
    cp "$bin/$name" "$program_dir/.$name.new"
    mv -f "$program_dir/.$name.new" "$program_dir/$name"
  done
}

console() { "$bin/machine" "$@"; }

# The hexadecimal of a text's bytes, as openssl takes a key.
hex() { printf %s "$1" | od -An -tx1 -v | tr -d ' \n'; }

install_settings() {
  local ini=$1 key iv
  [ -r "$ini" ] || { echo "run.sh: cannot read $ini" >&2; exit 1; }
  IFS= read -r key || true
  IFS= read -r iv || true
  if [ ${#key} -ne 32 ] || [ ${#iv} -ne 16 ]; then
    echo "run.sh: the key line must have 32 characters and the IV line 16" >&2
    exit 2
  fi
  install_program
  console reg add "$key_store" /v SettingsKey /t REG_SZ /d "$key" /f >/dev/null
  console reg add "$key_store" /v SettingsIV /t REG_SZ /d "$iv" /f >/dev/null
  mkdir -p "$program_dir/UI/Default"
  openssl enc -aes-256-cbc -K "$(hex "$key")" -iv "$(hex "$iv")" -in "$ini" \
    -out "$program_dir/UI/Default/Functions.ini"
  echo "Installed the key and IV on the machine and wrote $program_dir/UI/Default/Functions.ini"
}

# What a run adds to the logs: the service and each switch run begin their log anew, the
# debugger output grows (and keeps its recent part only).
mark_logs() {
  run_mark="$machine/.run-mark"
  touch "$run_mark"
  debug_mark=$(stat -c %s "$debug_log" 2>/dev/null || echo 0)
}
new_service_log() {
  [ "$service_log" -nt "$run_mark" ] && cat "$service_log" || true
}
new_debug_output() {
  [ -f "$debug_log" ] || return 0
  local size
  size=$(stat -c %s "$debug_log")
  [ "$size" -ge "$debug_mark" ] || debug_mark=0
  tail -c +$((debug_mark + 1)) "$debug_log"
}

# Runs the program with a switch in its folder. It always exits with 1066, which a Linux
# parent sees as its low byte, 42. A switch that could not open its log leaves the previous
# run's there; the reason is in the debugger output.
run_switch() {
  local status=0
  (cd "$program_dir" && ./HalvetorService.exe "$1") || status=$?
  if [ "$switch_log" -nt "$run_mark" ]; then
    grep -E "Service, |error code:|Error:" "$switch_log" || true
  else
    echo "run.sh: HalvetorService.exe $1 wrote no log ($switch_log); the debugger output ($debug_log) says:" >&2
    new_debug_output | tail -n 5 | sed 's/^/  /' >&2
  fi
  if [ "$status" -ne 42 ]; then
    echo "run.sh: HalvetorService.exe $1 ended with $status" >&2
    exit 1
  fi
}

# The control manager's answer for the service: its state (RUNNING, STOPPED ...) and process,
# both empty when it is not installed. A machine that cannot answer ends the run with its error.
query_service() {
  local out status=0
  out=$(console sc queryex HalvetorService 2>&1) || status=$?
  # 36: the low byte of 1060, not installed.
  if [ "$status" -ne 0 ] && [ "$status" -ne 36 ]; then
    echo "run.sh: the machine in $machine cannot be asked for the service:" >&2
    printf '%s\n' "$out" | grep -v '^$' | sed 's/^/  /' >&2
    exit 1
  fi
  state=$(printf '%s\n' "$out" | awk '$1 == "STATE" { print $4 }')
  pid=$(printf '%s\n' "$out" | awk '$1 == "PID" && $3 != 0 { print $3 }')
}
# The process ids that listen on 127.0.0.1:port in this shell's network, one a line.
listeners() {
  { ss -Hltnp "sport = :$port" 2>/dev/null || true; } | { grep -o 'pid=[0-9]*' || true; } | cut -d= -f2 | sort -u
}
other_network() {  # other_network PID: true when the process is in another network namespace
  local theirs
  theirs=$(readlink "/proc/$1/ns/net" 2>/dev/null) || return 1
  [ "$theirs" != "$(readlink /proc/self/ns/net)" ]
}
# Whether a process holds a socket that listens on 127.0.0.1:port in its own network.
listens_in_its_network() {  # listens_in_its_network PID
  local inode
  for inode in $(awk -v local_="0100007F:$(printf %04X $port)" '$2 == local_ && $4 == "0A" { print $10 }' "/proc/$1/net/tcp" 2>/dev/null); do
    ls -l "/proc/$1/fd" 2>/dev/null | grep -q "socket:\[$inode\]" && return 0
  done
  return 1
}
# Why a running service cannot be reached from here, on standard error, when that is so.
unreachable_reason() {  # unreachable_reason STATE PID COMMAND
  if other_network "$2"; then
    echo "HalvetorService runs as process $2 in another network namespace than this shell's" \
         "($(readlink "/proc/$2/ns/net")), and $(listens_in_its_network "$2" && echo "listens on 127.0.0.1:$port there" || echo "does not listen there either")."
    echo "This shell reaches neither its port nor its controls; run the command in its namespace:"
    echo "  nsenter --net=/proc/$2/ns/net bash tools/run.sh $3"
    return 0
  fi
  return 1
}

# Waits until the service runs and its own process listens on the port, or fails with what the
# service logged.
await_service() {
  local deadline=$((SECONDS + start_seconds))
  while [ $SECONDS -lt $deadline ]; do
    query_service
    if [ "$state" = RUNNING ] && [ -n "$pid" ] && listeners | grep -qx "$pid"; then
      return 0
    fi
    [ "$state" = STOPPED ] || [ -z "$state" ] && break
    sleep 0.2
  done
  if [ -n "$pid" ] && unreachable_reason "$state" "$pid" start >&2; then
    exit 1
  fi
  local logged errors
  logged=$(new_service_log)
  errors=$(printf '%s\n' "$logged" | grep -E '^\[[^]]*\] \[[0-9]+\] Error ' || true)
  {
    echo "run.sh: the service is ${state:-not installed}${pid:+ as process $pid} and does not listen on 127.0.0.1:$port."
    local holders
    holders=$(listeners | xargs)
    [ -z "$holders" ] || echo "127.0.0.1:$port is held by process(es) $holders."
    if [ -n "$errors" ]; then
      echo "Its log ($service_log) says:"
      printf '%s\n' "$errors" | sed 's/^/  /'
    elif [ -n "$logged" ]; then
      echo "The end of its log ($service_log):"
      printf '%s\n' "$logged" | tail -n 15 | sed 's/^/  /'
    else
      echo "It wrote no log ($service_log); the debugger output ($debug_log) adds:"
      new_debug_output | tail -n 15 | sed 's/^/  /'
    fi
    echo "More: bash tools/run.sh log.  Remove it: bash tools/run.sh stop"
  } >&2
  exit 1
}

start() {
  install_program
  query_service
  if [ -n "$pid" ]; then
    if [ "$state" = RUNNING ] && listeners | grep -qx "$pid"; then
      echo "HalvetorService already runs on the machine in $machine as process $pid and listens on 127.0.0.1:$port."
      echo "To start the program built now: bash tools/run.sh stop, then bash tools/run.sh"
      return 0
    fi
    unreachable_reason "$state" "$pid" start >&2 && exit 1
  fi
  mark_logs
  run_switch -ir
  await_service
  cat <<EOF

The service runs on the machine in $machine and listens on 127.0.0.1:$port.
  Talk to it:          bash tools/run.sh send                 (sends "TestUVC")
  Its state:           bash tools/run.sh status
  Its log:             bash tools/run.sh log                  ($service_log)
  Stop and remove it:  bash tools/run.sh stop                 (runs "HalvetorService.exe -xu")
EOF
}

# Stops and removes the service; fails unless it is then gone and nothing listens on the port.
stop() {
  install_program
  query_service
  if [ -n "$pid" ] && unreachable_reason "$state" "$pid" stop >&2; then
    echo "run.sh: cannot stop it from here; it still runs." >&2
    exit 1
  fi
  local was=$pid
  mark_logs
  run_switch -xu
  local deadline=$((SECONDS + start_seconds)) holders
  while :; do
    query_service
    holders=$(listeners | xargs)
    if [ -z "$state" ] && { [ -z "$was" ] || ! kill -0 "$was" 2>/dev/null; } && [ -z "$holders" ]; then
      echo "HalvetorService is stopped and removed from the machine in $machine; nothing listens on 127.0.0.1:$port."
      return 0
    fi
    [ $SECONDS -lt $deadline ] || break
    sleep 0.2
  done
  {
    if [ -n "$state" ]; then
      echo "run.sh: HalvetorService is still installed on the machine in $machine: $state${pid:+ as process $pid}."
    elif [ -n "$was" ] && kill -0 "$was" 2>/dev/null; then
      echo "run.sh: HalvetorService is removed, but its process $was still runs."
    fi
    [ -z "$holders" ] || echo "run.sh: 127.0.0.1:$port is held by process(es) $holders."
    echo "More: bash tools/run.sh status; bash tools/run.sh log"
  } >&2
  exit 1
}

# One request frame: type 2, a zero field, the body length, all 16-bit big-endian.
send_command() {
  local body=$1 length reply status=0
  length=$(printf %s "$body" | wc -c)
  [ "$length" -le 65535 ] || { echo "run.sh: a message takes at most 65535 bytes, not $length" >&2; exit 2; }
  if ! { exec 3<>"/dev/tcp/127.0.0.1/$port"; } 2>/dev/null; then
    echo "run.sh: nothing listens on 127.0.0.1:$port (see bash tools/run.sh status)" >&2
    exit 1
  fi
  reply=$(mktemp)
  printf "\\x00\\x02\\x00\\x00\\x$(printf %02x $((length >> 8)))\\x$(printf %02x $((length & 255)))%s" \
    "$body" >&3
  timeout "$send_seconds" cat <&3 >"$reply" || status=$?
  exec 3<&-
  if [ "$status" -eq 124 ]; then
    echo "run.sh: nothing answered on 127.0.0.1:$port within $send_seconds s$([ -s "$reply" ] && echo " (part of a reply came)")" >&2
    rm -f "$reply"
    exit 1
  fi
  if [ ! -s "$reply" ]; then
    echo "no reply (the command asked for none, or the request was refused)"
  else
    echo "header: $(head -c 6 "$reply" | od -An -tx1 | tr -s ' ' | sed 's/^ //')"
    echo "body:   $(tail -c +7 "$reply")"
  fi
  rm -f "$reply"
}

status() {
  build_targets machine_console
  query_service
  if [ -z "$state" ]; then
    echo "HalvetorService is not installed on the machine in $machine."
  else
    echo "HalvetorService on the machine in $machine: $state${pid:+ as process $pid}"
  fi
  local holders
  holders=$(listeners | xargs)
  if [ -n "$pid" ] && [ "$holders" = "$pid" ]; then
    echo "It listens on 127.0.0.1:$port."
  elif [ -n "$pid" ] && unreachable_reason "$state" "$pid" status; then
    :
  elif [ -n "$holders" ]; then
    echo "127.0.0.1:$port is held by process(es) $holders."
  else
    echo "Nothing listens on 127.0.0.1:$port."
  fi
  if [ -n "$pid" ] && [ "$holders" != "$pid" ] && ! other_network "$pid"; then
    # Running here, yet not listening: starting, stuck, or refused the port.
    local errors
    errors=$(grep -E '^\[[^]]*\] \[[0-9]+\] Error ' "$service_log" 2>/dev/null | tail -n 3 || true)
    case "$state" in
      START_PENDING) echo "It has not finished starting." ;;
      RUNNING) echo "It runs but does not listen${errors:+; its log says:}" ;;
    esac
    [ -z "$errors" ] || printf '%s\n' "$errors" | sed 's/^/  /'
  fi
}

show_log() {
  local lines=$1
  echo "== $service_log (the service's log), last $lines lines"
  tail -n "$lines" "$service_log" 2>/dev/null || echo "(none yet)"
  echo "== $debug_log (debugger output), last $lines lines"
  tail -n "$lines" "$debug_log" 2>/dev/null || echo "(none yet)"
}

# One line per adapter of the machine: its index, its connection name, enabled or disabled.
show_adapters() {
  local file="$machine/network_adapters.txt"
  if [ ! -f "$file" ]; then
    echo "no adapter file yet in $machine: the service writes it when it first uses WMI"
    return
  fi
  awk -F'\t' '$1 == "adapter" {
    index_ = ""; name = ""; state = ""
    for (i = 2; i <= NF; i++) {
      split($i, field, "=")
      if (field[1] == "index") index_ = field[2]
      if (field[1] == "connection") name = field[2]
      if (field[1] == "netEnabled") state = field[2] == "1" ? "enabled" : "disabled"
    }
    gsub(/%0020/, " ", name)
    printf "adapter %-5s %-24s %s\n", index_, name, state
  }' "$file"
}

command=${1:-start}
[ $# -eq 0 ] || shift
case "$command" in
  -h|--help|help)
    usage ;;
  start)
    [ $# -eq 0 ] || usage_error "start takes no arguments"
    start ;;
  send)
    [ $# -le 1 ] || usage_error "send takes one message (quote it)"
    send_command "${1:-$test_uvc}" ;;
  status)
    [ $# -eq 0 ] || usage_error "status takes no arguments"
    status ;;
  log)
    [ $# -le 1 ] || usage_error "log takes at most a line count"
    case "${1:-20}" in ''|*[!0-9]*) usage_error "not a line count: $1" ;; esac
    show_log "${1:-20}" ;;
  adapters)
    [ $# -eq 0 ] || usage_error "adapters takes no arguments"
    show_adapters ;;
  stop)
    [ $# -eq 0 ] || usage_error "stop takes no arguments"
    stop ;;
  settings)
    [ $# -eq 1 ] || usage_error "settings takes one INI file (key and IV lines on standard input)"
    install_settings "$1" ;;
  *)
    usage_error "unknown command: $command" ;;
esac
