"""Update staging against the local TLS service: a newer offered build is downloaded, checked by the
check-in's SHA-256 and by every member's CRC-32, and staged as <version>.zip with PENDING.json; every
other outcome leaves the staging folder as it was. Nothing is extracted or installed."""

from __future__ import annotations

import hashlib
import json
import os
from pathlib import Path

import pytest

from practice_world.updates import NOT_A_ZIP, build_zip, damage_member
from test_cloud import run_cloud
from webservice_fixtures import cloud_config

DASH = "\u2014"
OFFER = "2026.09.02.1"  # newer than the running 2026.09.01.4
BIG = hashlib.sha256(b"seed").digest() * (3 * 2**15 + 7)  # 3 MiB and a little: several chunks


def update_lines(stdout: str) -> list[str]:
    return [line.split("[update]", 1)[1].strip() for line in stdout.splitlines() if "[update]" in line]


def staged(root: Path) -> list[str]:
    folder = root / "updates"
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def stage(run_py, root: Path, check_in: bool = True, answer: dict | None = None, timeout: float = 90):
    """Checks in (or takes `answer` as the check-in's), then check_and_stage; (result, stdout)."""
    get = "hello = cloud.hello(1)\n" if check_in else f"hello = json.loads({json.dumps(json.dumps(answer))})\n"
    (res, stdout) = run_cloud(run_py, root, get + "out(corvel.updater.check_and_stage(hello))\n", timeout=timeout)
    return res[0], stdout


def good_build() -> bytes:
    return build_zip({"corvel/__init__.py": b"# new build\n", "corvel/core.bin": BIG, "corvel/empty/": b""})


def test_a_good_build_is_staged_with_its_marker(webservice, cloud_root, run_py):
    data = good_build()
    webservice.offer(OFFER, data, update_notes="Faster restocks.", update_notes_i18n={"de": "Schneller."})
    ok, stdout = stage(run_py, cloud_root)
    assert ok is True
    assert staged(cloud_root) == [OFFER + ".zip", "PENDING.json"]
    assert (cloud_root / "updates" / (OFFER + ".zip")).read_bytes() == data
    marker_text = (cloud_root / "updates" / "PENDING.json").read_text(encoding="utf-8")
    marker = json.loads(marker_text)
    assert list(marker) == ["version", "sha256", "zip", "notes", "notes_i18n", "staged_at"]
    assert marker_text == json.dumps(marker)  # one line, Python's separators
    assert (marker["version"], marker["sha256"], marker["zip"]) == (OFFER, hashlib.sha256(data).hexdigest(),
                                                                    OFFER + ".zip")
    assert (marker["notes"], marker["notes_i18n"]) == ("Faster restocks.", {"de": "Schneller."})
    assert len(marker["staged_at"]) == 19 and marker["staged_at"][4] == "-" and marker["staged_at"][13] == ":"

    (req,) = webservice.requests_to("/v1/update/package")
    assert req.target == f"/v1/update/package?version={OFFER}"
    assert req.header("User-Agent") == "corvel-update"
    assert req.header("Authorization") == "Bearer tok-1" and req.header("X-Session") is None
    assert update_lines(stdout) == [
        f"downloading build {OFFER} (you have 2026.09.01.4)",
        f"build {OFFER} downloaded and verified ({len(data) // 1024} KB). It will be installed the next time you "
        "start the bot.",
    ]
    assert "[speak] Downloading an update." in stdout
    assert "[speak] Update ready. It installs next time you start." in stdout

    (res, _) = run_cloud(run_py, cloud_root, "out(corvel.updater.pending())\n")
    assert res == [marker]


def test_the_same_offer_is_downloaded_again_with_both_credentials(webservice, cloud_root, run_py):
    webservice.offer(OFFER, build_zip({"a": b"first"}))
    assert stage(run_py, cloud_root)[0] is True
    webservice.reset()
    second = build_zip({"a": b"second build"})
    webservice.offer(OFFER, second)
    webservice.sessions["sess-u"] = "ann@example.org"
    (cloud_root / "cache" / "session.json").write_text('{"session": "sess-u"}')
    assert stage(run_py, cloud_root)[0] is True
    (req,) = webservice.requests_to("/v1/update/package")
    assert req.header("Authorization") == "Bearer tok-1" and req.header("X-Session") == "sess-u"
    assert (cloud_root / "updates" / (OFFER + ".zip")).read_bytes() == second
    assert json.loads((cloud_root / "updates" / "PENDING.json").read_text())["sha256"] == \
        hashlib.sha256(second).hexdigest()


def test_a_saved_session_alone_downloads(webservice, cloud_root, run_py):
    data = build_zip({"a": b"x"})
    webservice.packages[OFFER] = data
    webservice.sessions["sess-only"] = "ann@example.org"
    (cloud_root / "cache").mkdir()
    (cloud_root / "cache" / "session.json").write_text('{"session": "sess-only"}')
    answer = {"reachable": False, "latest_version": OFFER, "update_sha256": hashlib.sha256(data).hexdigest()}
    ok, _ = stage(run_py, cloud_root, check_in=False, answer=answer)
    assert ok is True
    (req,) = webservice.requests_to("/v1/update/package")
    assert req.header("Authorization") is None and req.header("X-Session") == "sess-only"


@pytest.mark.parametrize("case", ["wrong hash", "capitals", "damaged member", "no zip", "error status"])
def test_a_build_that_fails_a_check_leaves_nothing(webservice, cloud_root, run_py, case):
    data = good_build()
    if case == "wrong hash":
        webservice.offer(OFFER, data, sha256=hashlib.sha256(data + b"!").hexdigest())
    elif case == "capitals":
        webservice.offer(OFFER, data, sha256=hashlib.sha256(data).hexdigest().upper())
    elif case == "damaged member":
        webservice.offer(OFFER, damage_member(data, "corvel/core.bin"))
    elif case == "no zip":
        webservice.offer(OFFER, NOT_A_ZIP)
    else:
        webservice.offer(OFFER, data)
        webservice.set_mode("/v1/update/package", "status", status=404, detail="no such build")
    # An earlier staged build of another version stays where it is.
    (cloud_root / "updates").mkdir()
    (cloud_root / "updates" / "2026.09.01.9.zip").write_bytes(b"older staged")
    ok, stdout = stage(run_py, cloud_root)
    assert ok is False
    assert staged(cloud_root) == ["2026.09.01.9.zip"]
    lines = update_lines(stdout)
    assert lines[0] == f"downloading build {OFFER} (you have 2026.09.01.4)"
    expected = {
        "wrong hash": "the downloaded build did not match the server's checksum " + DASH + " throwing it away "
                      "rather than installing something damaged. Will try again next start.",
        "damaged member": f"the downloaded build is a damaged archive (corvel/core.bin) {DASH} discarded",
        "no zip": f"could not download the update (bad archive) {DASH} carrying on with the build you have",
        "error status": f"could not download the update (HTTP 404) {DASH} carrying on with the build you have",
    }
    expected["capitals"] = expected["wrong hash"]
    assert lines[1:] == [expected[case]]
    assert "Update ready" not in stdout


@pytest.mark.parametrize("member", ["../corvel.pyd", "corvel/../../../up.py", "/etc/evil.py", "C:/evil.py"])
def test_a_build_naming_a_file_outside_the_install_is_never_staged(webservice, cloud_root, run_py, member):
    webservice.offer(OFFER, build_zip({"corvel/__init__.py": b"# new build\n", member: b"import os\n"}))
    ok, stdout = stage(run_py, cloud_root)
    assert ok is False
    assert staged(cloud_root) == []
    assert update_lines(stdout)[1:] == [f"the downloaded build names a file outside the install ({member}) {DASH} "
                                        "discarded"]


def test_a_start_removes_the_download_a_killed_process_left(webservice, cloud_root, run_py):
    (cloud_root / "updates").mkdir()
    left = cloud_root / "updates" / "2026.09.01.8.zip.part"
    left.write_bytes(b"x" * 4096)
    old = 3600 * 24
    os.utime(left, (left.stat().st_atime - old, left.stat().st_mtime - old))
    fresh = cloud_root / "updates" / "2026.09.01.9.zip.part"  # a download in flight elsewhere
    fresh.write_bytes(b"y")
    ok, _ = stage(run_py, cloud_root, check_in=False, answer={"reachable": False})
    assert ok is False
    assert staged(cloud_root) == ["2026.09.01.9.zip.part"]


@pytest.mark.parametrize("answer, line", [
    ({"latest_version": "2026.09.01.4", "update_sha256": "ab" * 32}, None),     # equal
    ({"latest_version": "2026.09.01.3", "update_sha256": "ab" * 32}, None),     # older
    ({"latest_version": "2026.9.1.4", "update_sha256": "ab" * 32}, None),       # equal as numbers
    ({"latest_version": "../x", "update_sha256": "ab" * 32}, None),
    ({"latest_version": "2026.10.1.1/../../x", "update_sha256": "ab" * 32}, None),
    ({"latest_version": "2026.10.1.1\n", "update_sha256": "ab" * 32}, None),
    ({"latest_version": 0, "update_sha256": "ab" * 32}, None),
    ({"latest_version": OFFER}, "a newer build (2026.09.02.1) is offered but the server gave no checksum for it "
                                + DASH + " not downloading something that cannot be verified"),
    ({"latest_version": OFFER, "update_sha256": None}, "a newer build (2026.09.02.1) is offered but the server "
                                                       "gave no checksum for it " + DASH + " not downloading "
                                                       "something that cannot be verified"),
    ({"latest_version": OFFER, "update_sha256": "ab" * 32}, "cannot download the update: not signed in on this "
                                                            "computer, and the bot has not checked in either"),
])
def test_offers_that_are_not_fetched_ask_nothing(webservice, cloud_root, run_py, answer, line):
    ok, stdout = stage(run_py, cloud_root, check_in=False, answer=dict(answer, reachable=True))
    assert ok is False
    assert webservice.connections == 0
    assert update_lines(stdout) == ([] if line is None else [line])
    assert [p for p in staged(cloud_root) if p != "PENDING.json"] == []
    assert not (cloud_root / "x.zip").exists() and not (cloud_root / "x.zip.part").exists()


def test_auto_update_off_does_nothing(webservice, cloud_root, run_py):
    webservice.offer(OFFER, good_build())
    (cloud_root / "config.ini").write_text((cloud_root / "config.ini").read_text() + "auto_update = no\n")
    ok, stdout = stage(run_py, cloud_root)
    assert ok is False and update_lines(stdout) == []
    assert webservice.requests_to("/v1/update/package") == []


@pytest.mark.parametrize("marker, archive, waits", [
    (None, False, False),
    ({"version": OFFER, "zip": OFFER + ".zip"}, False, False),
    ({"version": OFFER, "zip": ""}, True, False),
    ({"version": OFFER}, True, False),
    ("{not json", True, False),
    ([OFFER + ".zip"], True, False),
    ({"version": OFFER, "sha256": "ab" * 32, "zip": OFFER + ".zip", "notes": "", "notes_i18n": {},
      "staged_at": "2026-09-02 10:00:00"}, True, True),
])
def test_pending_names_only_a_marker_with_its_archive(cloud_root, run_py, marker, archive, waits):
    folder = cloud_root / "updates"
    if marker is not None or archive:
        folder.mkdir()
    if archive:
        (folder / (OFFER + ".zip")).write_bytes(b"PK")
    if marker is not None:
        (folder / "PENDING.json").write_text(marker if isinstance(marker, str) else json.dumps(marker))
    (res, _) = run_cloud(run_py, cloud_root, """
out(corvel.updater.pending())
out(str(corvel.updater.staging_dir()))
""")
    assert res[0] == (marker if waits else None)
    assert res[1] == str(folder) and folder.is_dir(), "asking for the folder makes it"


def test_a_slow_steady_download_is_cut_at_the_deadline_and_the_run_starts(webservice, cloud_root, run_py, world,
                                                                           certs):
    webservice.offer(OFFER, good_build())
    webservice.set_mode("/v1/update/package", "trickle", chunk=4096, delay=0.05)  # minutes for 3 MiB
    cfg = cloud_config(f"https://localhost:{webservice.port}", certs, extra="update_deadline_sec = 1.5\n")
    (cloud_root / "config.ini").write_text(cfg.replace("agent_port = 1", f"agent_port = {world.port}")
                                           .replace("agent_host = 127.0.0.1", f"agent_host = {world.host}"))
    r = run_py.ok("""
import time, corvel
t0 = time.monotonic()
corvel.start()
print("RESULT started after", round(time.monotonic() - t0), flush=True)
deadline = time.monotonic() + 60
while "corvel-update" in corvel._base.thread_names() and time.monotonic() < deadline:
    time.sleep(0.05)
print("RESULT update thread left", "corvel-update" not in corvel._base.thread_names(), flush=True)
corvel.stop()
""", root=cloud_root, args=["farm_update.py"], timeout=120)
    assert "RESULT started after" in r.stdout
    assert "RESULT update thread left True" in r.stdout
    assert update_lines(r.stdout)[-1] == (f"could not download the update (deadline passed) {DASH} carrying on "
                                          "with the build you have")
    assert staged(cloud_root) == [], "a partial download is never staged"
    assert len(webservice.requests_to("/v1/update/package")) == 1
