# A FUSE file system that answers the kernel's INIT and then nothing: every
# call into the mount waits, as on a dead NFS or SSHFS mount. Killing it ends
# the waits (the kernel fails them); fusermount3 -u -z then takes the mount.
#   stalled_mount.py <mount point> <ready file> [<file that grows a byte per request taken>]
import os
import socket
import struct
import subprocess
import sys

FUSE_INIT = 26


def mount(point):
    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    env = dict(os.environ, _FUSE_COMMFD=str(theirs.fileno()))
    subprocess.run(["fusermount3", "-o", "fsname=stalled,subtype=stalled", "--", point], env=env,
                   pass_fds=[theirs.fileno()], check=True)
    theirs.close()
    _, fds, _, _ = socket.recv_fds(ours, 1, 1)
    return fds[0]


def main():
    point, ready = sys.argv[1], sys.argv[2]
    taken = open(sys.argv[3], "ab", buffering=0) if len(sys.argv) > 3 else None
    fd = mount(point)
    while True:
        request = os.read(fd, 1 << 20)
        _, opcode, unique = struct.unpack_from("<IIQ", request)
        if opcode != FUSE_INIT:
            if taken:
                taken.write(b".")
            continue  # taken and never answered
        _, minor, readahead, _ = struct.unpack_from("<IIII", request, 40)
        body = struct.pack("<IIIIHHIIHHI28x", 7, min(minor, 31), readahead, 0, 16, 12, 65536, 1, 0, 0, 0)
        os.write(fd, struct.pack("<IiQ", 16 + len(body), 0, unique) + body)
        with open(ready, "w"):
            pass


main()
