#!/usr/bin/env bash
# Builds the service program and installs and starts it on the default machine with its own
# switch ("-ir"). Then:
#   bash tools/run.sh send ['<QvMsg ...>']   sends one command (default "TestUVC") and prints the reply
#   bash tools/run.sh adapters               shows the machine's network adapters and their state
#   bash tools/run.sh stop                   stops and removes the service ("-xu")
# Before the start, for the programs in the user's session:
#   bash tools/run.sh settings <file.ini>    reads a key line (32 characters) and an IV line (16)
#                                            from standard input, installs them on the machine and
#                                            encrypts the INI file into UI\Default\Functions.ini
# The switches' log, "HalvetorService.log", is written to build/run/logs; the service's log,
# "c:\HelperService.log", to drive_c/ of the machine directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/run"
exe="$build/bin/HalvetorService.exe"
key_store='HKLM\SOFTWARE\Halvetor\HalvetorService'
logs="$build/logs"
port=6621
# The machine: HALVETOR_MACHINE, or the embedded default.
if [ -n "${HALVETOR_MACHINE:-}" ]; then
  machine=$HALVETOR_MACHINE
elif [ -n "${HOME:-}" ] && [ -w "$HOME" ]; then
  machine=$HOME/.halvetor/machine
else
  machine=/tmp/halvetor-machine-$(id -u)
fi
test_uvc='<QvMsg version="1.0"><Command Name="TestUVC" Return="true"/></QvMsg>'

build_service() {
  bash "$top/tools/deps.sh"
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVETOR_BENCH=OFF >/dev/null
  # Receiver.exe: a stand-in receiver that notes each start in C:\sibling-starts.log.
  cmake --build "$build" -j "$(nproc)" --target HalvetorService Morvane Receiver
}

# The bytes of a text as hexadecimal digits, as openssl takes a key.
hex() { printf %s "$1" | od -An -tx1 -v | tr -d ' \n'; }

install_settings() {
  local ini=$1 key iv
  IFS= read -r key
  IFS= read -r iv
  if [ ${#key} -ne 32 ] || [ ${#iv} -ne 16 ]; then
    echo "the key must have 32 characters and the IV 16" >&2
    exit 2
  fi
  build_service
  bash "$top/tools/machine.sh" reg add "$key_store" /v SettingsKey /t REG_SZ /d "$key" /f >/dev/null
  bash "$top/tools/machine.sh" reg add "$key_store" /v SettingsIV /t REG_SZ /d "$iv" /f >/dev/null
  mkdir -p "$build/bin/UI/Default"
  openssl enc -aes-256-cbc -K "$(hex "$key")" -iv "$(hex "$iv")" -in "$ini" \
    -out "$build/bin/UI/Default/Functions.ini"
  echo "Installed the key and wrote $build/bin/UI/Default/Functions.ini"
}

# Runs the program with a switch in the log folder. It always exits with 1066, which a Linux
# parent sees as its low byte, 42.
run_switch() {
  mkdir -p "$logs"
  local status=0
  (cd "$logs" && "$exe" "$1") || status=$?
  if [ "$status" -ne 42 ]; then
    echo "HalvetorService.exe $1 ended with $status" >&2
    exit 1
  fi
  grep -E "Service, |error code:|Error:" "$logs/HalvetorService.log" || true
}

# One request frame: type 2, a zero field, the body length, all 16-bit big-endian.
send_command() {
  local body=$1
  local length
  length=$(printf %s "$body" | wc -c)
  local reply
  reply=$(mktemp)
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf "\\x00\\x02\\x00\\x00\\x$(printf %02x $((length >> 8)))\\x$(printf %02x $((length & 255)))%s" \
    "$body" >&3
  cat <&3 >"$reply"
  exec 3<&-
  if [ ! -s "$reply" ]; then
    echo "no reply (the command asked for none, or the request was refused)"
  else
    echo "header: $(head -c 6 "$reply" | od -An -tx1 | tr -s ' ' | sed 's/^ //')"
    echo "body:   $(tail -c +7 "$reply")"
  fi
  rm -f "$reply"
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

case "${1:-start}" in
  start)
    build_service
    run_switch -ir
    cat <<EOF

The service runs on the machine in $machine and listens on 127.0.0.1:$port.
Its log (c:\HelperService.log): $machine/drive_c/HelperService.log
  Talk to it:          bash tools/run.sh send                 (sends "TestUVC")
                       bash tools/run.sh send '<QvMsg version="1.0"><Command Name="..." Return="true">...</Command></QvMsg>'
  Its adapters:        bash tools/run.sh adapters
  Stop and remove it:  bash tools/run.sh stop                 (runs "HalvetorService.exe -xu")
  Its processes:       bash tools/machine.sh tasklist         (the receiver, when the settings ask for it)
EOF
    ;;
  send)
    send_command "${2:-$test_uvc}"
    ;;
  adapters)
    show_adapters
    ;;
  stop)
    run_switch -xu
    ;;
  settings)
    [ -n "${2:-}" ] || { echo "usage: bash tools/run.sh settings <file.ini>  (key and IV lines on standard input)" >&2; exit 2; }
    install_settings "$2"
    ;;
  *)
    echo "usage: bash tools/run.sh [start | send [message] | adapters | stop | settings <file.ini>]" >&2
    exit 2
    ;;
esac
