#!/usr/bin/python3
"""A mail server on 127.0.0.1 for the mail tests.

Writes each message it accepts into OUT as msg-N.eml (the data as received,
dot-stuffing undone) and msg-N.env (MAIL FROM, then one RCPT TO a line), and
the port it listens on into OUT/port once it is ready. --refuse names
recipients it answers with 550; --drop rcpt|data closes the connection at
that command instead of answering; --data-reply answers the data with the
given reply instead of accepting it, or with nothing at all when it is
"silent" (the session then hears nothing more); --utf8 offers SMTPUTF8,
without which an address with non-ASCII characters is answered with 500. Runs until it is terminated, and ends by
itself after --lifetime seconds.
"""

import argparse
import asyncio
import os
import socket
import sys
import threading
import time

from aiosmtpd.controller import Controller


class Handler:
    def __init__(self, out, refuse, drop, data_reply, lifetime):
        self.out = out
        self.data_reply = data_reply
        self.lifetime = lifetime
        self.refuse = {a.lower() for a in refuse}
        self.drop = drop
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.drop == "rcpt":
            server.transport.close()
            return "421 closing"
        if address.lower() in self.refuse:
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.drop == "data":
            server.transport.close()
            return "421 closing"
        if self.data_reply == "silent":
            await asyncio.sleep(self.lifetime)
        if self.data_reply:
            return self.data_reply
        self.count += 1
        base = os.path.join(self.out, "msg-%d" % self.count)
        data = envelope.original_content or envelope.content
        if isinstance(data, str):
            data = data.encode("utf-8", "surrogateescape")
        with open(base + ".eml.part", "wb") as f:
            f.write(data)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n")
            for rcpt in envelope.rcpt_tos:
                f.write(rcpt + "\n")
        os.rename(base + ".eml.part", base + ".eml")
        return "250 Message accepted"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--refuse", default="")
    parser.add_argument("--drop", default="")
    parser.add_argument("--data-reply", default="")
    parser.add_argument("--lifetime", type=float, default=300)
    parser.add_argument("--utf8", action="store_true")
    args = parser.parse_args()
    refuse = [a for a in args.refuse.split(",") if a]
    handler = Handler(args.out, refuse, args.drop, args.data_reply, args.lifetime)
    controller = Controller(handler, hostname="127.0.0.1", port=free_port(), decode_data=False,
                            data_size_limit=64 * 1024 * 1024, enable_SMTPUTF8=args.utf8)
    controller.start()
    with open(os.path.join(args.out, "port.part"), "w") as f:
        f.write(str(controller.port))
    os.rename(os.path.join(args.out, "port.part"), os.path.join(args.out, "port"))
    try:
        time.sleep(args.lifetime)
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
