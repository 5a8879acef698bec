#!/usr/bin/python3
"""The Python peer of the batch figure: write with verify over pyserial, a thread per port.

  pyserial_batch.py LEDGER PORT...              in this process
  pyserial_batch.py --processes N LEDGER PORT...
                                                the ports split over N processes of this
                                                script (pyserial waits on select(), which
                                                takes no descriptor past 1024); waits for
                                                them, so that their CPU is counted with this
                                                process's by whoever waits for it

Written as a pyserial user would: per port, Read All, a JSON Lines record of the settings
before the write made durable (write + fsync), Write All with output power 5, Read All to
verify, and a second durable record of the outcome.
"""
import datetime
import json
import os
import subprocess
import sys
import threading

import serial

from pyserial_client import READ_ALL, REPLY_SIZE, decode

POWER = 5


def frame(command, payload):
    head = bytes([0xAF, 0xAF, 0x00, 0x00, 0xAF, 0x80, command, len(payload)]) + payload
    return head + bytes([sum(head) & 0xFF]) + b"\r\n"


def exchange(port, request):
    port.write(request)
    reply = port.read(REPLY_SIZE)
    if len(reply) != REPLY_SIZE or reply[:2] != b"\xaf\xaf" or reply[-2:] != b"\r\n":
        raise RuntimeError("no reply")
    if sum(reply[:20]) & 0xFF != reply[20]:
        raise RuntimeError("checksum error")
    return reply


class Ledger:
    def __init__(self, path):
        self.fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
        self.lock = threading.Lock()

    def record(self, entry):
        line = (json.dumps(entry) + "\n").encode()
        with self.lock:
            os.write(self.fd, line)
            os.fsync(self.fd)


def write_one(path, ledger, failures):
    try:
        with serial.Serial(path, 9600, timeout=2) as port:
            before = exchange(port, READ_ALL)
            now = datetime.datetime.now(datetime.timezone.utc).isoformat()
            ledger.record({"time": now, "port": path, "stage": "before",
                           "settings": decode(before)})
            block = bytearray(before[8:20])
            block[11] = POWER
            exchange(port, frame(0x01, bytes(block)))
            after = exchange(port, READ_ALL)
            verified = after[8:20] == bytes(block)
            ledger.record({"time": now, "port": path, "stage": "outcome",
                           "verified": verified, "settings": decode(after)})
            if not verified:
                failures.append(path)
    except (OSError, RuntimeError, serial.SerialException) as e:
        failures.append(f"{path}: {e}")


def run_batch(ledger_path, ports):
    ledger = Ledger(ledger_path)
    failures = []
    threads = [threading.Thread(target=write_one, args=(p, ledger, failures)) for p in ports]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


def main(args):
    if len(args) >= 2 and args[0] == "--processes":
        count, rest = int(args[1]), args[2:]
        ledger, ports = rest[0], rest[1:]
        children = [subprocess.Popen([sys.executable, __file__, ledger, *ports[i::count]])
                    for i in range(count) if ports[i::count]]
        return max((c.wait() for c in children), default=0)
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    return run_batch(args[0], args[1:])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
