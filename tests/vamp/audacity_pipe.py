# Sends commands to a running Audacity through its scripting pipes
# (mod-script-pipe) and prints each reply: the lines up to and including
# "BatchCommand finished: ...". Exits 1 when a command did not finish OK, 2
# when Audacity gave no reply within the time allowed.
#
# Usage: python3 audacity_pipe.py [--wait SECONDS] COMMAND...
#
# Audacity 3.2 loads the module twice at start, and each time makes the
# pipes anew, so a client blocked in open() may wait on a pipe nobody serves
# any more: the pipes are opened without blocking, by name, each time. A
# reply to a command whose client gave up is handed to the next client that
# opens the pipe; it is read and dropped before the first command.
import errno
import fcntl
import os
import select
import sys
import time

uid = os.getuid()
args = sys.argv[1:]
wait = 60.0
if args[:1] == ["--wait"]:
    wait, args = float(args[1]), args[2:]
deadline = time.monotonic() + wait


def open_pipe(path, flags):
    while True:
        try:
            return os.open(path, flags | os.O_NONBLOCK)
        except OSError as e:
            if e.errno not in (errno.ENXIO, errno.ENOENT) or time.monotonic() > deadline:
                sys.exit(f"audacity_pipe.py: {path}: {e.strerror}")
            time.sleep(0.1)


reply_fd = open_pipe(f"/tmp/audacity_script_pipe.from.{uid}", os.O_RDONLY)
command_fd = open_pipe(f"/tmp/audacity_script_pipe.to.{uid}", os.O_WRONLY)
fcntl.fcntl(command_fd, fcntl.F_SETFL, fcntl.fcntl(command_fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)

pending = b""


def read_line(until):
    """The next line from Audacity, or None when `until` has passed."""
    global pending
    while b"\n" not in pending:
        left = until - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([reply_fd], [], [], left)
        if ready:
            try:
                chunk = os.read(reply_fd, 65536)
            except BlockingIOError:
                chunk = None
            if chunk:
                pending += chunk
            else:
                time.sleep(0.05)  # no writer at the moment
    line, pending = pending.split(b"\n", 1)
    return line.decode("utf-8", "replace") + "\n"


# Drop what a client before us left unread.
while read_line(time.monotonic() + 0.3) is not None:
    pass

ok = True
for command in args:
    os.write(command_fd, (command + "\n").encode())
    while True:
        line = read_line(deadline)
        if line is None:
            print(f"audacity_pipe.py: no reply to '{command}' within {wait:g} s", file=sys.stderr)
            sys.exit(2)
        sys.stdout.write(line)
        if line.startswith("BatchCommand finished:"):
            read_line(time.monotonic() + 1)  # the empty line that ends a reply
            ok = ok and line.strip() == "BatchCommand finished: OK"
            break
sys.exit(0 if ok else 1)
