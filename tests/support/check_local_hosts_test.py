#!/usr/bin/env python3
"""The log check of the started programs: which server lines it lets pass."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_local_hosts import problems  # noqa: E402

NTP = "[time_sync] [info] Serwer NTP wzorca czasu: {} (port 123)"
UPDATE = "[update] [info] Serwer aktualizacji: {}"


class LocalHosts(unittest.TestCase):
    def test_servers(self):
        cases = [
            (NTP.format("127.0.0.1"), True),
            (NTP.format("127.3.2.1"), True),
            (NTP.format("::1"), True),
            (NTP.format("localhost"), True),
            (NTP.format("pool.ntp.org"), False),
            (NTP.format("192.168.1.10"), False),
            (NTP.format("127.0.0.1.example.com"), False),
            (UPDATE.format("https://127.0.0.1:9443"), True),
            (UPDATE.format("https://[::1]:9443/zud"), True),
            (UPDATE.format("https://updates.example/zud"), False),
            (UPDATE.format("https://10.0.0.1"), False),
        ]
        for line, local in cases:
            with self.subTest(line=line):
                self.assertEqual(problems([NTP.format("127.0.0.1"), line], True) == [], local)

    def test_a_started_program_names_its_ntp_server(self):
        self.assertEqual(problems([UPDATE.format("https://127.0.0.1:1")], False), [])
        self.assertEqual(problems([UPDATE.format("https://127.0.0.1:1")], True),
                         ["the log names no NTP server"])


if __name__ == "__main__":
    unittest.main()
