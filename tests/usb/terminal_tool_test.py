#!/usr/bin/env python3
"""terminal_tool runs every operation against terminal_sim, a separate process on a pseudo-terminal."""
import json
import os
import subprocess
import sys
import tempfile

SIM, TOOL = sys.argv[1], sys.argv[2]
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


def start_sim(folder, *args):
    link = os.path.join(folder, "ttySIM0")
    proc = subprocess.Popen([SIM, "--link", link, *args], stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline().strip()
    if line != f"ready {link}":
        proc.terminate()
        raise SystemExit(f"simulator did not start: {line!r}")
    return proc, link


def tool(link, *args, log=None, debug=False):
    cmd = [TOOL, "--port", link]
    if log:
        cmd += ["--log", log]
    if debug:
        cmd.append("--debug")
    done = subprocess.run(cmd + list(args), capture_output=True, text=True, timeout=60)
    try:
        return done.returncode, json.loads(done.stdout)
    except json.JSONDecodeError:
        return done.returncode, {"unparsed": done.stdout}


with tempfile.TemporaryDirectory() as folder:
    sim, link = start_sim(folder, "--events", "40", "--alias", "Biuro Łódź", "--ssid", "Office",
                          "--password", "Tajne-Haslo-9", "--csv-bytes", "130", "--clock",
                          "2025-06-10T12:00:03", "--register", "0x1F=1",
                          "--fault", "FC0B00200000 10:status:0xF1*1")
    try:
        rc, out = tool(link, "info")
        check("info after a rejected read", rc == 0 and out["block"] == "0" * 32 and out["tag"] is None, out)
        rc, out = tool(link, "info")
        check("info", rc == 0 and out["block"].startswith("060E") and len(out["block"]) == 32, out)

        rc, out = tool(link, "identity")
        check("identity", rc == 0 and out == {"mac": "24:0A:C4:12:AB:FE", "model_code": 716,
                                              "firmware": 14, "firmware_text": "1.0.14",
                                              "alias": "Biuro Łódź"}, out)

        log = os.path.join(folder, "tool.log")
        rc, out = tool(link, "events", log=log, debug=True)
        check("events", rc == 0 and len(out["events"]) == 40 and out["invalid"] == 0, out)
        check("events row", out["events"][0] == ["2024-01-01T00:00:00Z", "Start", "RFID", "0000000001"],
              out["events"][:1])
        text = open(log, encoding="utf-8").read()
        check("log lines", "[INFO] USB: odczytano 40 zdarzen, pominieto 0 nieprawidlowych rekordow" in text, text[-300:])
        check("debug dumps", "[DEBUG] Event DateTime: 2024-01-01T00:00:00Z rfid 0000000001" in text, text[:300])

        rc, out = tool(link, "policy", "0")
        check("policy", rc == 0 and out == {"has_policy": True}, out)

        rc, out = tool(link, "sync", "auto", "--reference", "2025-06-10T10:00:00Z")
        check("sync auto with policy", rc == 0 and out["outcome"] == "AcceptedUnconfirmed"
              and out["key"] == "OK_TIME_SYNC" and "automatyczna" in out["line"], out)
        rc, out = tool(link, "sync", "manual", "--master", "--reference", "2025-06-10T10:00:00Z")
        check("sync manual", rc == 0 and out["outcome"] == "Done" and out["difference"] == 0
              and out["line"].startswith("Synchronizacja czasu [24:0A:C4:12:AB:FE, USB CDC, ręczna]: wykonana — OK"), out)
        rc, out = tool(link, "sync", "manual", "--reference", "2025-10-26T01:00:00Z")
        check("sync in the autumn window", rc == 1 and out["key"] == "ERR_TIME_SYNC_DST_BLOCKED"
              and out["error"] == "DST_SYNC_BLOCKED", out)

        rc, out = tool(link, "display")
        check("display read", rc == 0 and out["contrast"] == 18 and out["applied"] is None
              and out["simple_model_name"] == "K715WIFI", out)
        rc, out = tool(link, "display", "contrast", "0")
        check("display contrast", rc == 0 and out["contrast"] == 6 and out["applied"] == "contrast", out)
        rc, out = tool(link, "display", "icons", "on")
        check("display icons", rc == 0 and out["idle_flags"] == 64, out)
        rc, out = tool(link, "display", "reset")
        check("display reset", rc == 0 and out["applied"] == "reader" and out["contrast"] == 18, out)

        rc, out = tool(link, "wifi-status")
        check("wifi-status", rc == 0 and out == {"connected": True, "ssid": "Office"}, out)
        log2 = os.path.join(folder, "secret.log")
        rc, out = tool(link, "wifi-data", log=log2, debug=True)
        check("wifi-data", rc == 0 and out == {"ssid": "Office", "password": "Tajne-Haslo-9"}, out)
        rc, out = tool(link, "clear-password", log=log2, debug=True)
        check("clear-password", rc == 0 and out == {}, out)
        secret_log = open(log2, encoding="utf-8").read()
        check("no password in the log", "Tajne-Haslo-9" not in secret_log and "[DEBUG]" in secret_log, secret_log)

        dest = os.path.join(folder, "karta.csv")
        rc, out = tool(link, "sd-csv", dest)
        check("sd-csv", rc == 0 and out == {"bytes": 130} and os.path.getsize(dest) == 130, out)
        rc, out = tool(link, "sd-csv", dest)
        check("sd-csv existing", rc == 1 and out == {"error": "Plik docelowy już istnieje"}, out)

        rc, out = tool(link, "erase")
        check("erase", rc == 0 and out == {"erased": True}, out)
        rc, out = tool(link, "events")
        check("events after erase", rc == 0 and out == {"events": [], "invalid": 0}, out)
    finally:
        sim.terminate()
        sim.wait(timeout=10)

    sim, link = start_sim(folder, "--fault", "FC0B00000000:unplug")
    try:
        rc, out = tool(link, "events")
        check("events from a terminal that goes away", rc == 1 and out["error"] ==
              "Odczyt USB @0x000000, len=48, nieudany po 3 probach: Port USB zostal zamkniety",
              out)
    finally:
        sim.terminate()
        sim.wait(timeout=10)

    # A firmware image the simulator receives intact: 200 frames, the last one short.
    received = os.path.join(folder, "received.bin")
    image_path = os.path.join(folder, "image.bin")
    image = bytes((i * 7 + 3) % 256 for i in range(62 * 199 + 5))
    with open(image_path, "wb") as f:
        f.write(image)
    empty_path = os.path.join(folder, "empty.bin")
    open(empty_path, "wb").close()
    sim, link = start_sim(folder, "--firmware-out", received)
    try:
        rc, out = tool(link, "firmware", image_path, "--expected", "15")
        check("firmware", rc == 0 and out == {"bytes": len(image), "frames": 200, "model": 716,
                                              "expected": 15}, out)
        rc, out = tool(link, "firmware", empty_path)
        check("firmware empty", rc == 1 and out == {
            "error": "Blad podczas aktualizacji: Pusty plik firmware"}, out)
    finally:
        sim.terminate()
        sim.wait(timeout=10)
    check("firmware received intact", open(received, "rb").read() == image)

    sim, link = start_sim(folder, "--fault", "FA:status:0xF1")
    try:
        rc, out = tool(link, "firmware", image_path)
        check("firmware refused", rc == 1 and out == {
            "error": "Blad podczas aktualizacji: Urzadzenie odrzucilo aktualizacje"}, out)
    finally:
        sim.terminate()
        sim.wait(timeout=10)

    rc, out = tool(os.path.join(folder, "missing"), "info")
    check("missing port", rc == 1 and out["error"].startswith("Failed to open port: "), out)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("all operations passed")
