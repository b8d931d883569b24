#!/bin/sh
# Runs a command in a network namespace of its own with only the loopback interface, up, so
# that tests binding fixed ports (the command port 6621) can run side by side.
exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
