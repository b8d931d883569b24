#!/usr/bin/env python3
"""
  python3 tools/hostile.py trickle    one byte every 3 s on one connection; times "TestUVC" on another
  python3 tools/hostile.py unread     a request with a 65 KB reply that is never read, then "-xu"
  python3 tools/hostile.py entities   the entity request; prints how much the log grew

Plays a hostile client against the running service on 127.0.0.1:6621. The machine directory
is HALVETOR_MACHINE (as for tools/run.sh).
"""
import os
import socket
import struct
import subprocess
import sys
import threading
import time

PORT = 6621
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TEST_UVC = b'<QvMsg version="1.0"><Command Name="TestUVC" Return="true"/></QvMsg>'


def frame(body):
    return struct.pack(">HHH", 2, 0, len(body)) + body


def machine_dir():
    named = os.environ.get("HALVETOR_MACHINE")
    if named:
        return named
    home = os.environ.get("HOME")
    if home and os.access(home, os.W_OK):
        return os.path.join(home, ".halvetor", "machine")
    return "/tmp/halvetor-machine-%d" % os.getuid()


def log_size():
    try:
        return os.path.getsize(os.path.join(machine_dir(), "drive_c", "HelperService.log"))
    except OSError:
        return 0


def exchange(body, timeout=60):
    with socket.create_connection(("127.0.0.1", PORT)) as s:
        s.settimeout(timeout)
        s.sendall(frame(body))
        reply = b""
        while True:
            data = s.recv(65536)
            if not data:
                return reply
            reply += data


def trickle():
    slow = socket.create_connection(("127.0.0.1", PORT))
    data = frame(TEST_UVC)

    def drip():
        for i in range(len(data)):
            try:
                slow.send(data[i:i + 1])
            except OSError:
                return
            time.sleep(3)

    threading.Thread(target=drip, daemon=True).start()
    time.sleep(0.5)
    start = time.time()
    reply = exchange(TEST_UVC)
    print("second client answered after %.1f s: %r" % (time.time() - start, reply[6:]))


def unread():
    greedy = socket.socket()
    greedy.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
    greedy.connect(("127.0.0.1", PORT))
    name = b"A" * 65000
    greedy.sendall(frame(b'<QvMsg version="1.0"><Command Name="' + name + b'" Return="true"/></QvMsg>'))
    time.sleep(1)
    start = time.time()
    subprocess.run(["bash", os.path.join(TOP, "tools", "run.sh"), "stop"], check=False)
    print("-xu took %.1f s while the reply was unread" % (time.time() - start))
    greedy.close()


def entities():
    doctype = '<!DOCTYPE QvMsg [<!ENTITY a "' + "x" * 1000 + '">'
    for name, previous in (("b", "a"), ("c", "b"), ("d", "c")):
        doctype += '<!ENTITY %s "%s">' % (name, ("&%s;" % previous) * 10)
    doctype += "]>"
    body = (doctype + '<QvMsg version="1.0"><Command Name="QV_HS_CMD_Routing_SetMetricByGateway"'
            ' Return="true"><Argument Name="GatewayIP" Type="OT_STR" Value="' + "&d;" * 8 +
            '"/></Command></QvMsg>').encode()
    before = log_size()
    reply = exchange(body)
    time.sleep(0.5)
    print("request of %d bytes: reply %r, the log grew by %d bytes" %
          (len(body), reply, log_size() - before))


if __name__ == "__main__":
    modes = {"trickle": trickle, "unread": unread, "entities": entities}
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print("usage:" + __doc__, end="")
        sys.exit(0)
    if len(sys.argv) != 2 or sys.argv[1] not in modes:
        sys.stderr.write("usage:" + __doc__)
        sys.exit(2)
    try:
        modes[sys.argv[1]]()
    except ConnectionRefusedError:
        sys.exit("hostile.py: nothing listens on 127.0.0.1:%d (start the service: bash tools/run.sh)" % PORT)
    except socket.timeout:
        sys.exit("hostile.py: nothing answered on 127.0.0.1:%d in time" % PORT)
