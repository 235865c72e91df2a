#!/usr/bin/env python3
"""Runs a command beside a relay that sends datagrams from loopback addresses on its behalf.

Under wine a datagram socket bound to a loopback address such as 127.77.1.5 is bound to the whole
loopback interface instead, so everything it sends leaves from 127.0.0.1. A test that needs many
senders of their own on loopback (units answering a search) hands each datagram to this relay,
which sends it from a socket of its own bound to the address asked for.

    loopback_relay.py COMMAND [ARGUMENT...]

The command finds the relay's address in KORVO_LOOPBACK_RELAY ("127.0.0.1:PORT"). Each datagram
to the relay is one datagram to send: a first line "SOURCE DESTINATION PORT" (dotted loopback
addresses) and then the datagram's bytes. Only loopback addresses are accepted, on both ends. The
relay ends with the command and exits with its status.
"""

import ipaddress
import os
import socket
import subprocess
import sys
import threading

# Room for a burst of hundreds of datagrams handed over at once (Linux caps it at rmem_max).
RECEIVE_BUFFER = 4 * 1024 * 1024
LARGEST_DATAGRAM = 65535


def loopback(text):
    address = ipaddress.IPv4Address(text)
    if not address.is_loopback:
        raise ValueError(f"{text} is not a loopback address")
    return str(address)


def relay(control):
    senders = {}  # source address -> socket bound there
    while True:
        message = control.recv(LARGEST_DATAGRAM)
        header, _, payload = message.partition(b"\n")
        try:
            source, destination, port = header.decode("ascii").split()
            source, destination = loopback(source), loopback(destination)
            if source not in senders:
                sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                sender.bind((source, 0))
                senders[source] = sender
            senders[source].sendto(payload, (destination, int(port)))
        except (ValueError, OSError) as error:
            print(f"loopback relay: {header[:80]!r}: {error}", file=sys.stderr)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: loopback_relay.py COMMAND [ARGUMENT...]")
    control = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    control.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RECEIVE_BUFFER)
    control.bind(("127.0.0.1", 0))
    threading.Thread(target=relay, args=(control,), daemon=True).start()
    environment = dict(os.environ, KORVO_LOOPBACK_RELAY="127.0.0.1:%d" % control.getsockname()[1])
    sys.exit(subprocess.run(sys.argv[1:], env=environment, check=False).returncode)


if __name__ == "__main__":
    main()
