#!/usr/bin/python3
"""Reads a received message with Python's own mail parser, for the tests.

Usage: mail_inspect.py MESSAGE.eml OUTDIR. Prints one item a line, CR and
LF inside values shown as \\r and \\n:
  header NAME: VALUE          every top-level header, decoded, in order
  part-header N NAME: VALUE   the headers of part N (from 1)
  text LINE                   the lines of the text part, decoded
  attachment N FILENAME       a MIME attachment, its bytes in OUTDIR/att-N
  uu N FILENAME               a uuencoded file of the text, bytes in OUTDIR/uu-N
"""

import binascii
import email
import email.policy
import os
import sys


def show(value):
    return str(value).replace("\r", "\\r").replace("\n", "\\n")


def main():
    path, out = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    for name, value in msg.items():
        print("header %s: %s" % (name, show(value)))
    parts = list(msg.walk()) if msg.is_multipart() else [msg]
    attachment = 0
    text_lines = []
    for number, part in enumerate(parts, 1):
        if part.is_multipart():
            continue
        for name, value in part.items():
            print("part-header %d %s: %s" % (number, name, show(value)))
        if part.get_content_disposition() == "attachment":
            attachment += 1
            with open(os.path.join(out, "att-%d" % attachment), "wb") as f:
                f.write(part.get_payload(decode=True))
            print("attachment %d %s" % (attachment, show(part.get_filename())))
        elif part.get_content_type() == "text/plain":
            text_lines.extend(part.get_content().split("\n"))
    uu = 0
    data = None
    for line in text_lines:
        line = line.rstrip("\r")
        print("text %s" % show(line))
        if data is None and line.startswith("begin 644 "):
            data, name = b"", line[len("begin 644 "):]
        elif data is not None and line == "end":
            uu += 1
            with open(os.path.join(out, "uu-%d" % uu), "wb") as f:
                f.write(data)
            print("uu %d %s" % (uu, show(name)))
            data = None
        elif data is not None and line and line != "`":
            data += binascii.a2b_uu(line)


if __name__ == "__main__":
    main()
