#!/usr/bin/python3
"""An SSH server of the tests' own that can break the rules on purpose.

Usage: scripted_ssh_server.py HOST_KEY MODE BYTES

Listens on 127.0.0.1 on a free port and prints the port on a line of its own,
serves one connection, accepts any password, and once the client asks for a
shell sends BYTES bytes of output on the channel:
  polite      within the receive window the client advertised
  flood       as if the window were always open (a server that ignores it)
It prints "sent N" when it stops sending (all sent, or the client went away).
Or it leaves one channel request without an answer (it prints "unanswered
NAME" when that request comes) while it goes on answering everything else,
keep-alives included:
  mute-pty    the pseudo-terminal request
  mute-shell  the shell request
  mute-sftp   the "sftp" subsystem request
It ends when the connection does, or after 120 s.
"""
import socket
import sys
import threading
import time

import paramiko


class Server(paramiko.ServerInterface):
    def __init__(self):
        self.shell = threading.Event()

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def get_allowed_auths(self, username):
        return "password"

    def check_auth_password(self, username, password):
        return paramiko.AUTH_SUCCESSFUL

    def check_channel_pty_request(self, *args):
        return True

    def check_channel_shell_request(self, channel):
        self.shell.set()
        return True


UNANSWERED = {"mute-pty": "pty-req", "mute-shell": "shell", "mute-sftp": "subsystem"}


def leave_unanswered(request):
    """Channel requests named `request` get neither a reply nor any action."""
    table = paramiko.Transport._channel_handler_table
    handle = table[paramiko.common.MSG_CHANNEL_REQUEST]

    def handle_request(chan, m):
        at = m.packet.tell()
        name = m.get_text()
        m.packet.seek(at)
        if name == request:
            print("unanswered", name, flush=True)
            return
        handle(chan, m)

    table[paramiko.common.MSG_CHANNEL_REQUEST] = handle_request


def send_output(chan, mode, total):
    if mode == "flood":
        # Every packet as large as allowed, whatever the window says.
        chan._wait_for_send_window = lambda size: min(size, chan.out_max_packet_size - 64)
    block = b"x" * 32768
    sent = 0
    try:
        while sent < total:
            n = chan.send(block[: min(len(block), total - sent)])
            if n <= 0:
                break
            sent += n
    except (EOFError, OSError):
        pass
    print("sent", sent, flush=True)


def main():
    key = paramiko.Ed25519Key.from_private_key_file(sys.argv[1])
    mode, total = sys.argv[2], int(sys.argv[3])
    if mode in UNANSWERED:
        leave_unanswered(UNANSWERED[mode])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(60)
    print(listener.getsockname()[1], flush=True)
    conn, _ = listener.accept()
    transport = paramiko.Transport(conn)
    transport.add_server_key(key)
    server = Server()
    transport.start_server(server=server)
    chan = transport.accept(30)
    if chan is not None and server.shell.wait(30) and mode not in UNANSWERED:
        print("window", chan.out_window_size, flush=True)
        send_output(chan, mode, total)
    ends = time.monotonic() + 120
    while transport.is_active() and time.monotonic() < ends:
        time.sleep(0.05)
    transport.close()


if __name__ == "__main__":
    main()
