#!/usr/bin/python3
# A scripted SFTP version 3 server for the end-to-end tests, run by the test
# sshd as its "sftp" subsystem (on the channel's stdin and stdout). It
# answers what a real server never would: every folder lists the file names
# of the JSON file named on the command line (names with "/" and "..", an
# empty name), each holding its remote path as content, and one folder,
# "endless", whose directory reads answer an empty batch for ever.
import json
import posixpath
import struct
import sys

ROOT = "/scripted"
DIR_MODE = 0o040755
FILE_MODE = 0o100644

SSH_FXP_INIT, SSH_FXP_VERSION = 1, 2
SSH_FXP_OPEN, SSH_FXP_CLOSE, SSH_FXP_READ = 3, 4, 5
SSH_FXP_LSTAT, SSH_FXP_FSTAT = 7, 8
SSH_FXP_OPENDIR, SSH_FXP_READDIR = 11, 12
SSH_FXP_REALPATH, SSH_FXP_STAT = 16, 17
SSH_FXP_STATUS, SSH_FXP_HANDLE, SSH_FXP_DATA, SSH_FXP_NAME, SSH_FXP_ATTRS = 101, 102, 103, 104, 105
OK, EOF, NO_SUCH_FILE, UNSUPPORTED = 0, 1, 2, 8
ATTR_SIZE, ATTR_PERMISSIONS = 0x1, 0x4

names = json.load(open(sys.argv[1]))
stdin, stdout = sys.stdin.buffer, sys.stdout.buffer


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = stdin.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def send(kind, body):
    stdout.write(struct.pack(">IB", len(body) + 1, kind) + body)
    stdout.flush()


def text(s):
    b = s.encode() if isinstance(s, str) else s
    return struct.pack(">I", len(b)) + b


def attrs(mode, size):
    return struct.pack(">IQI", ATTR_SIZE | ATTR_PERMISSIONS, size, mode)


def status(rid, code, message=""):
    send(SSH_FXP_STATUS, struct.pack(">II", rid, code) + text(message) + text(""))


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def u32(self):
        (v,) = struct.unpack_from(">I", self.data, self.at)
        self.at += 4
        return v

    def u64(self):
        (v,) = struct.unpack_from(">Q", self.data, self.at)
        self.at += 8
        return v

    def str(self):
        n = self.u32()
        v = self.data[self.at : self.at + n]
        self.at += n
        return v.decode()


def resolve(path):
    return posixpath.normpath(posixpath.join(ROOT, path or "."))


def is_dir(path):
    return path in (ROOT, ROOT + "/endless")


listed = set()  # directory handles whose one batch has gone out
files = {}  # file handles: content

while True:
    length, kind = struct.unpack(">IB", read_exact(5))
    body = read_exact(length - 1)
    if kind == SSH_FXP_INIT:
        send(SSH_FXP_VERSION, struct.pack(">I", 3))
        continue
    r = Reader(body)
    rid = r.u32()
    if kind == SSH_FXP_REALPATH:
        path = resolve(r.str())
        send(SSH_FXP_NAME, struct.pack(">II", rid, 1) + text(path) + text(path) + attrs(DIR_MODE, 0))
    elif kind in (SSH_FXP_STAT, SSH_FXP_LSTAT):
        path = resolve(r.str())
        mode = DIR_MODE if is_dir(path) else FILE_MODE
        send(SSH_FXP_ATTRS, struct.pack(">I", rid) + attrs(mode, 0))
    elif kind == SSH_FXP_OPENDIR:
        send(SSH_FXP_HANDLE, struct.pack(">I", rid) + text("D" + resolve(r.str())))
    elif kind == SSH_FXP_READDIR:
        handle = r.str()
        if handle.endswith("/endless"):
            send(SSH_FXP_NAME, struct.pack(">II", rid, 0))
        elif handle in listed:
            status(rid, EOF, "End of file")
        else:
            listed.add(handle)
            entries = [(n, attrs(FILE_MODE, len(n.encode()))) for n in names]
            entries.append(("endless", attrs(DIR_MODE, 0)))
            body = struct.pack(">II", rid, len(entries))
            for n, a in entries:
                body += text(n) + text(n) + a
            send(SSH_FXP_NAME, body)
    elif kind == SSH_FXP_OPEN:
        path = r.str()
        handle = "F%d" % len(files)
        files[handle] = path.encode()
        send(SSH_FXP_HANDLE, struct.pack(">I", rid) + text(handle))
    elif kind == SSH_FXP_FSTAT:
        content = files.get(r.str(), b"")
        send(SSH_FXP_ATTRS, struct.pack(">I", rid) + attrs(FILE_MODE, len(content)))
    elif kind == SSH_FXP_READ:
        content = files.get(r.str(), b"")
        offset, count = r.u64(), r.u32()
        if offset >= len(content):
            status(rid, EOF, "End of file")
        else:
            send(SSH_FXP_DATA, struct.pack(">I", rid) + text(content[offset : offset + count]))
    elif kind == SSH_FXP_CLOSE:
        handle = r.str()
        listed.discard(handle)
        files.pop(handle, None)
        status(rid, OK, "Success")
    else:
        status(rid, UNSUPPORTED, "Unsupported")
