# Sourced by the set-up scripts: apt-get run where the network is, with plain words when the
# package mirror cannot be reached. Needs $who, the name the messages begin with.
#
# A shell in a network namespace of its own (`unshare -n`, as the quick start opens) has no
# route out, so the package steps run in the network of the nearest process up the tree whose
# network has one (the shell that opened the namespace), when this process may enter it; the
# build and the service stay in the caller's namespace.
has_default_route() {  # has_default_route [nsenter prefix...]
  [ -n "$("$@" ip route show default 2>/dev/null)$("$@" ip -6 route show default 2>/dev/null)" ]
}
apt_network=()
apt_isolated=0
if ! has_default_route; then
  apt_isolated=1
  ancestor=$$
  while [ "$ancestor" -gt 1 ]; do
    ancestor=$(awk '/^PPid:/ { print $2 }' "/proc/$ancestor/status" 2>/dev/null || echo 1)
    [ "$ancestor" -gt 0 ] || break
    if [ "$(readlink "/proc/$ancestor/ns/net" 2>/dev/null)" != "$(readlink /proc/self/ns/net)" ] &&
       has_default_route nsenter "--net=/proc/$ancestor/ns/net" --; then
      apt_network=(nsenter "--net=/proc/$ancestor/ns/net" --)
      apt_network_pid=$ancestor
      break
    fi
  done
  unset ancestor
fi
apt_sudo=()
[ "$(id -u)" -eq 0 ] || apt_sudo=(sudo)

apt_get() {
  "${apt_sudo[@]}" "${apt_network[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# The lines of apt's output that say no mirror answered.
apt_network_failures() {
  grep -E 'Temporary failure resolving|Could not resolve|Could not connect|Network is unreachable|Connection timed out|Failed to fetch' || true
}

# Says plainly why the network step failed: where this runs and what apt could not reach.
apt_no_network() {  # apt_no_network <what needed it> <apt's output>
  local failures
  failures=$(printf '%s\n' "$2" | apt_network_failures | head -3)
  echo "$who: $1 needs the package mirror, and it could not be reached from here:" >&2
  printf '%s\n' "${failures:-$2}" | tail -n 3 | sed 's/^/  /' >&2
  if [ "$apt_isolated" = 1 ] && [ ${#apt_network[@]} -eq 0 ]; then
    echo "$who: this shell's network has no route out (a network namespace of its own?): run the same command outside it once" >&2
  fi
}

# apt-get update exits with 0 when no mirror answered; its output tells. The lists' lock has no
# timeout option, and another apt-get may hold it for a while.
apt_update() {  # apt_update <what needs it>
  local try output log
  log=$(mktemp)
  for try in $(seq 60); do
    if apt_get update -q 2>&1 | tee "$log" >&2; then
      output=$(cat "$log"); rm -f "$log"
      # A mirror that answered is enough; one that did not among others is apt's own warning.
      if [ -z "$(printf '%s\n' "$output" | apt_network_failures)" ] || printf '%s\n' "$output" | grep -qE '^(Hit|Get):'; then
        return 0
      fi
      apt_no_network "$1" "$output"
      return 1
    fi
    output=$(cat "$log")
    case "$output" in
      *"Could not get lock"*|*"Unable to lock"*) echo "$who: apt's lists are locked by another apt-get (try $try), waiting 10 s" >&2; sleep 10 ;;
      *) rm -f "$log"; apt_no_network "$1" "$output"; return 1 ;;
    esac
  done
  rm -f "$log"
  echo "$who: apt's lists stayed locked for 10 minutes" >&2
  return 1
}

# apt_install_missing [--no-install-recommends] <package>...: installs those that are missing.
apt_install_missing() {
  local options=() missing=() p
  [ "${1:-}" != --no-install-recommends ] || { options=("$1"); shift; }
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local through=""
  [ ${#apt_network[@]} -eq 0 ] || through=" (through the network of process $apt_network_pid, as this one has no route out)"
  echo "$who: installing ${missing[*]}$through" >&2
  apt_update "installing ${missing[*]}" || exit 1
  local log output
  log=$(mktemp)
  if ! apt_get install -y -q "${options[@]}" "${missing[@]}" 2>&1 | tee "$log" >&2; then
    output=$(cat "$log"); rm -f "$log"
    if [ -n "$(printf '%s\n' "$output" | apt_network_failures)" ]; then
      apt_no_network "installing ${missing[*]}" "$output"
    else
      echo "$who: apt-get could not install ${missing[*]}" >&2
    fi
    exit 1
  fi
  rm -f "$log"
}
