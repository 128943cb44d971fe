"""The web-service client against the local TLS service: check-in and its fallback, the
transport's failure kinds and certificate checks, the map-data sync and the report upload.
Every request goes over TLS with verification on and the service's key pinned."""

from __future__ import annotations

import json
import os
from pathlib import Path

import pytest

from practice_world.webservice import make_bundle, sha256_hex
from webservice_fixtures import cloud_config

DASH = "\u2014"


def run_cloud(run_py, root: Path, body: str, timeout: float = 90):
    """Runs `body` with `cloud` bound to corvel.cloud; `out(value)` prints a result line. Returns
    (the results in order, the whole stdout)."""
    code = (
        "import json, corvel\n"
        "cloud = corvel.cloud\n"
        "def out(v):\n"
        "    print('RESULT ' + json.dumps(v), flush=True)\n" + body
    )
    r = run_py.ok(code, root=root, timeout=timeout)
    results = [json.loads(line[7:]) for line in r.stdout.splitlines() if line.startswith("RESULT ")]
    return results, r.stdout


def cloud_lines(stdout: str) -> list[str]:
    return [line.split("[cloud]", 1)[1].strip() for line in stdout.splitlines() if "[cloud]" in line]


def could_not_reach(base: str, kind: str) -> str:
    return (f"could not reach {base} ({kind}) {DASH} carrying on with what it last said. "
            "Farming is never blocked by this server being down.")


# ---- check-in ------------------------------------------------------------------------------------

def test_a_live_check_in_holds_the_token_and_caches_the_answer_without_it(webservice, cloud_root, run_py):
    webservice.hello_answer = {"token": "tok-live", "message": "Welcome back.", "latest_version": "2026.9.30.1",
                               "update_sha256": "ab" * 32, "extra": [1, 2]}
    (res, stdout) = run_cloud(run_py, cloud_root, """
out(cloud._base())
out(cloud.hello(4711, "farm.py"))
out(cloud.token())
out(corvel._version.BOT_VERSION)
""")
    base, answer, token, version = res
    assert base == f"https://localhost:{webservice.port}"
    assert answer == {"token": "tok-live", "message": "Welcome back.", "latest_version": "2026.9.30.1",
                      "update_sha256": "ab" * 32, "extra": [1, 2], "reachable": True}
    assert token == "tok-live"

    (req,) = webservice.requests_to("/v1/hello")
    assert req.method == "POST" and req.target == "/v1/hello"
    assert req.header("Content-Type") == "application/json"
    assert req.header("User-Agent") == "corvel-cloud"
    assert req.header("Authorization") is None
    sent = json.loads(req.body)
    assert list(sent.items()) == [("char_id", "4711"), ("version", version), ("script", "farm.py")]

    cache = json.loads((cloud_root / "cache" / "cloud_hello.json").read_text(encoding="utf-8"))
    assert cache == {k: v for k, v in answer.items() if k != "token"}
    assert "tok-live" not in (cloud_root / "cache" / "cloud_hello.json").read_text(encoding="utf-8")
    logged = [line for line in stdout.splitlines() if not line.startswith("RESULT ")]
    logged += (cloud_root / "corvel.log").read_text(encoding="utf-8").splitlines()
    assert not [line for line in logged if "tok-live" in line], "the token is never logged"

    lines = cloud_lines(stdout)
    assert lines == ["Welcome back.", "checked in as 4711, latest build 2026.9.30.1"]
    assert "[speak] Welcome back." in stdout


def test_the_servers_texts_cannot_forge_or_flood_a_log_line(webservice, cloud_root, run_py):
    webservice.hello_answer = {"token": "tok-x", "message": "Hi\r\n[update]  FORGED\x1b[31m\x07" + "y" * 5000,
                               "latest_version": "2026.9.30.1\n[cloud]  FORGED"}
    (res, stdout) = run_cloud(run_py, cloud_root, "out(cloud.hello(4711)['reachable'])\n")
    assert res == [True]
    for line in stdout.splitlines():
        assert not line.lstrip("0123456789:. ").startswith(("[update]", "[cloud]  FORGED")), line
    assert "\x1b" not in stdout and "\x07" not in stdout
    message, checked = cloud_lines(stdout)
    assert message.startswith("Hi\\r\\n[update]  FORGED\\x1b[31m\\x07yyy") and message.endswith("\u2026")
    assert len(message) < 500
    assert checked == "checked in as 4711, latest build 2026.9.30.1\\n[cloud]  FORGED"
    spoken = [line for line in stdout.splitlines() if "[speak] Hi" in line]
    assert len(spoken) == 1 and len(spoken[0]) < 600


@pytest.mark.parametrize("mode, kw, kind", [
    ("status", {"status": 500}, "HTTP 500"),
    ("status", {"status": 401, "detail": "who are you"}, "HTTP 401"),
    ("redirect", {}, "HTTP 302"),
    ("empty", {}, "malformed answer"),
    ("notjson", {}, "malformed answer"),
    ("array", {}, "malformed answer"),
    ("down", {}, "connection failed"),
])
def test_a_failed_check_in_answers_the_cached_offer_offline(webservice, cloud_root, run_py, mode, kw, kind):
    webservice.hello_answer = {"token": "tok-a", "message": "", "latest_version": "2026.9.30.1",
                               "update_sha256": "cd" * 32}
    (res, _) = run_cloud(run_py, cloud_root, "out(cloud.hello(1)['reachable'])\n")
    assert res == [True]
    webservice.set_mode("/v1/hello", mode, **kw)
    (res, stdout) = run_cloud(run_py, cloud_root, """
out(cloud.hello(1, "again"))
out(cloud.token())
""")
    answer, token = res
    assert answer == {"message": "", "latest_version": "2026.9.30.1", "update_sha256": "cd" * 32,
                      "reachable": False}
    assert token == "", "a fresh process holds no token: nothing on disk turns back into one"
    assert cloud_lines(stdout) == [could_not_reach(f"https://localhost:{webservice.port}", kind)]
    if mode == "redirect":
        assert webservice.requests_to("/v1/elsewhere") == [], "redirects are not followed"


def test_a_check_in_answer_dripped_slowly_is_cut_at_its_total_deadline(webservice, cloud_root, run_py):
    # Every wait for data is short, but the whole answer would take about 30 s.
    webservice.hello_answer = {"token": "tok-slow", "message": "", "pad": "x" * 110}
    webservice.set_mode("/v1/hello", "trickle", chunk=2, delay=0.4)
    (res, stdout) = run_cloud(run_py, cloud_root, "out(cloud.hello(1))\nout(cloud.token())\n")
    assert res == [{"reachable": False}, ""]
    assert cloud_lines(stdout) == [could_not_reach(f"https://localhost:{webservice.port}", "deadline passed")]


@pytest.mark.parametrize("body", [
    b'{"token": "tok-big", "message": "' + b"x" * (2 << 20) + b'"}',                    # larger than any answer
    b'{"token": "tok-deep", "message": "", "x": ' + b"[" * 100000 + b"]" * 100000 + b"}",  # nested past the cap
], ids=["too large", "too deep"])
def test_a_check_in_answer_too_large_or_too_deep_is_refused_before_it_is_parsed(webservice, cloud_root, run_py,
                                                                                  body):
    webservice.set_mode("/v1/hello", "raw", body=body)
    (res, stdout) = run_cloud(run_py, cloud_root, "out(cloud.hello(1))\nout(cloud.token())\n")
    assert res == [{"reachable": False}, ""]
    assert cloud_lines(stdout) == [could_not_reach(f"https://localhost:{webservice.port}", "malformed answer")]


def test_a_failed_check_in_leaves_the_token_of_an_earlier_one(webservice, cloud_root, run_py):
    webservice.hello_answer = {"token": "tok-early", "message": ""}
    webservice.set_mode("/v1/hello", "status", status=503, after=1)
    (res, stdout) = run_cloud(run_py, cloud_root, """
out(cloud.hello(1)["reachable"])
out(cloud.hello(1)["reachable"])
out(cloud.token())
""")
    assert res == [True, False, "tok-early"]
    assert cloud_lines(stdout)[-1] == could_not_reach(f"https://localhost:{webservice.port}", "HTTP 503")


def test_first_start_with_the_service_down_is_an_empty_offline_record(webservice, cloud_root, run_py, certs):
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()  # nobody listens there now
    (cloud_root / "config.ini").write_text(cloud_config(f"https://127.0.0.1:{port}", certs))
    (res, stdout) = run_cloud(run_py, cloud_root, """
out(cloud.hello(7))
out(cloud.token())
out(cloud.sync_maps(corvel._root.BOT_ROOT + "/scripts"))
""")
    assert res == [{"reachable": False}, "", [0, 0]]
    assert cloud_lines(stdout) == [could_not_reach(f"https://127.0.0.1:{port}", "refused")]


def test_credentials_in_the_address_are_never_logged_nor_reported(webservice, cloud_root, run_py, certs):
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()  # nobody listens there now
    (cloud_root / "config.ini").write_text(cloud_config(f"https://ann:s3cret@127.0.0.1:{port}", certs))
    (res, stdout) = run_cloud(run_py, cloud_root, """
out(cloud.hello(7))
out(str(corvel.report.build("x")))
""")
    offline, archive = res
    assert offline == {"reachable": False}
    assert cloud_lines(stdout) == [could_not_reach(f"https://***@127.0.0.1:{port}", "refused")]
    import zipfile
    with zipfile.ZipFile(archive) as z:
        sent_config = z.read("config.ini").decode()
    assert f"cloud_url = https://***@127.0.0.1:{port}" in sent_config
    logged = stdout + (cloud_root / "corvel.log").read_text(encoding="utf-8")
    assert "s3cret" not in logged and "s3cret" not in sent_config


def test_switched_off_asks_nobody(webservice, cloud_root, run_py, tmp_path):
    cfg = (cloud_root / "config.ini").read_text() + "cloud_enabled = off\n"
    (cloud_root / "config.ini").write_text(cfg)
    bundle = tmp_path / "r.zip"
    bundle.write_bytes(b"zip")
    (res, stdout) = run_cloud(run_py, cloud_root, f"""
out(cloud.enabled())
out(cloud.hello(7))
out(cloud.sync_maps(corvel._root.BOT_ROOT + "/scripts"))
out(cloud.send_report(7, "x", {str(bundle)!r}))
""")
    assert res == [False, {"reachable": False, "message": ""}, [0, 0], False]
    assert webservice.connections == 0
    assert cloud_lines(stdout) == []
    assert not (cloud_root / "cache" / "cloud_hello.json").exists()


# ---- certificates and the transport ------------------------------------------------------------

@pytest.mark.parametrize("identity, pin, trust_ca, reached", [
    ("good", None, True, True),
    ("untrusted", None, True, False),     # signed by a CA nobody trusts
    ("other_host", None, True, False),    # a valid chain for another name
    ("other_key", None, True, False),     # a valid chain and name, but not the pinned key
    ("other_key", "", True, True),        # no pin: CA verification alone accepts it
    ("untrusted", "", True, False),       # no pin to fall back on: the chain check alone refuses it
    ("other_host", "", True, False),      # no pin to fall back on: the name check alone refuses it
    ("good", "", False, False),           # the test CA only through the CA-file setting
])
def test_certificates_are_verified_and_pinned(webservice, cloud_root, run_py, certs, identity, pin, trust_ca,
                                              reached):
    webservice.use_identity(identity)
    cfg = cloud_config(f"https://localhost:{webservice.port}", certs, pin=pin)
    if not trust_ca:
        cfg = cfg.replace(f"cloud_ca_file = {certs.ca}\n", "")
    (cloud_root / "config.ini").write_text(cfg)
    (res, stdout) = run_cloud(run_py, cloud_root, "out(cloud.hello(3)['reachable'])\nout(cloud.token())\n")
    assert res == [reached, "tok-1" if reached else ""]
    if not reached:
        assert cloud_lines(stdout) == [could_not_reach(f"https://localhost:{webservice.port}", "TLS")]
        assert webservice.requests == [], "nothing is sent over a connection that failed its checks"


def test_an_http_base_is_refused_before_any_connection(webservice, cloud_root, run_py, certs):
    (cloud_root / "config.ini").write_text(cloud_config(f"http://127.0.0.1:{webservice.port}", certs))
    (res, stdout) = run_cloud(run_py, cloud_root, """
out(cloud.hello(3))
try:
    cloud._get("/v1/maps/manifest")
except OSError as e:
    out(str(e).split(":")[0])
""")
    assert res == [{"reachable": False}, "not https"]
    assert cloud_lines(stdout) == [could_not_reach(f"http://127.0.0.1:{webservice.port}", "not https")]
    assert webservice.connections == 0


def test_the_request_routines_name_each_failure(webservice, cloud_root, run_py):
    webservice.set_mode("/v1/slow", "slow", delay=3.0)
    webservice.set_mode("/v1/broken", "status", status=500, detail="oops")
    webservice.set_mode("/v1/moved", "redirect", location="/v1/maps/manifest")
    webservice.set_mode("/v1/text", "notjson")
    webservice.set_mode("/v1/bytes", "raw", body=b'{"m": "a\xffb"}')
    (res, _) = run_cloud(run_py, cloud_root, """
def kind(fn):
    try:
        return ["ok", fn()]
    except OSError as e:
        return ["failed", str(e).split(":")[0]]
out(kind(lambda: cloud._get("/v1/slow", 0.5)))
out(kind(lambda: cloud._get("/v1/broken")))
out(kind(lambda: cloud._get("/v1/moved")))
out(kind(lambda: cloud._get("/v1/text")))
out(kind(lambda: cloud._get("/v1/text", binary=True).decode()))
out(kind(lambda: cloud._get("/v1/bytes")))
out(kind(lambda: cloud._post_json("/v1/hello", {"char_id": "1"})))
""")
    assert res == [
        ["failed", "timeout"],
        ["failed", "HTTP 500"],
        ["failed", "HTTP 302"],
        ["failed", "malformed answer"],
        ["ok", "<html>maintenance</html>"],
        ["ok", {"m": "a\ufffdb"}],
        ["ok", {"token": "tok-1", "message": ""}],
    ]
    assert webservice.requests_to("/v1/maps/manifest") == [], "a redirect is never followed"


def test_a_name_that_does_not_resolve_is_a_name_look_up_failure(cloud_root, run_py, certs):
    (cloud_root / "config.ini").write_text(cloud_config("https://no-such-host.invalid", certs))
    (_, stdout) = run_cloud(run_py, cloud_root, "cloud.hello(3)\n")
    assert cloud_lines(stdout) == [could_not_reach("https://no-such-host.invalid", "name lookup")]


def test_get_sends_the_token_once_one_is_held_and_post_never(webservice, cloud_root, run_py):
    webservice.hello_answer = {"token": "tok-bear", "message": ""}
    run_cloud(run_py, cloud_root, """
try:
    cloud._get("/v1/maps/manifest")
except OSError:
    pass  # the service wants the token
cloud.hello(5)
cloud._get("/v1/maps/manifest")
cloud._post_json("/v1/hello", {"char_id": "5"})
""")
    auth = [(r.method, r.path, r.header("Authorization")) for r in webservice.requests]
    assert auth == [("GET", "/v1/maps/manifest", None), ("POST", "/v1/hello", None),
                    ("GET", "/v1/maps/manifest", "Bearer tok-bear"), ("POST", "/v1/hello", None)]


# ---- map-data sync -------------------------------------------------------------------------------

SYNC = """
cloud.hello(9)
dest = corvel._root.BOT_ROOT + "/scripts"
out(cloud.sync_maps(str(dest), {budget}))
"""


def sync(run_py, root, budget=60.0):
    (res, stdout) = run_cloud(run_py, root, SYNC.format(budget=budget))
    return tuple(res[0]), [line for line in cloud_lines(stdout) if not line.startswith("checked in")]


def map_files(n: int) -> dict[str, bytes]:
    return {f"wall/map{i:02d}.wall": f"wall data {i}\n".encode() for i in range(n)}


@pytest.mark.parametrize("needed, by_bundle", [(30, False), (31, True)])
def test_up_to_thirty_missing_files_go_one_by_one_and_more_by_the_bundle(webservice, cloud_root, run_py, needed,
                                                                          by_bundle):
    webservice.maps.update(map_files(needed))
    got, lines = sync(run_py, cloud_root)
    assert got == (needed, 0)
    assert len(webservice.requests_to("/v1/maps/bundle")) == (1 if by_bundle else 0)
    file_requests = webservice.requests_to("/v1/maps/file")
    assert len(file_requests) == (0 if by_bundle else needed)
    for path, data in webservice.maps.items():
        assert (cloud_root / "scripts" / path).read_bytes() == data
    assert not list((cloud_root / "scripts").rglob("*.part"))
    for r in webservice.requests_to("/v1/maps/manifest") + file_requests:
        assert r.header("Authorization") == "Bearer tok-1"
    if by_bundle:
        assert len(lines) == 1 and lines[0].startswith(f"map data: fetched all {needed} missing file(s) in one archive (")
    else:
        assert [r.target for r in file_requests] == [f"/v1/maps/file?path={p}" for p in sorted(webservice.maps)]
        assert lines == [f"map data: {needed} file(s) updated from the server, 0 already current"]


def test_current_files_are_skipped_silently_and_a_capital_digest_never_matches(webservice, cloud_root, run_py):
    webservice.maps.update(map_files(3))
    got, _ = sync(run_py, cloud_root)
    assert got == (3, 0)
    webservice.reset()
    got, lines = sync(run_py, cloud_root)
    assert (got, lines) == ((0, 3), [])
    assert webservice.requests_to("/v1/maps/file") == []

    upper = {"path": "wall/upper.json", "sha256": sha256_hex(b"{}").upper()}
    webservice.maps["wall/upper.json"] = b"{}"
    webservice.manifest_override = {"files": [e for e in webservice.manifest()["files"]
                                              if e["path"] != "wall/upper.json"] + [upper]}
    for _ in range(2):
        webservice.reset()
        got, _ = sync(run_py, cloud_root)
        assert got == (1, 3)
        assert [r.query["path"] for r in webservice.requests_to("/v1/maps/file")] == [["wall/upper.json"]]


def test_only_map_data_is_written_whatever_the_manifest_lists(webservice, cloud_root, run_py):
    scripts = cloud_root / "scripts"
    (scripts / "mortal.py").write_text("print('the user farm script')\n")
    webservice.maps.update({"wall/good.wall": b"good", "wall/sp ace+&.json": b"{}"})
    hostile = {"mortal.py": b"import os  # replaced\n", "wall/evil.py": b"x", "../outside.json": b"x",
               "/abs.json": b"x", "wall/../../up.json": b"x", "wall\\..\\b.json": b"x", "C:/x.json": b"x",
               "wall/nul\x00.json": b"x"}
    webservice.maps.update(hostile)
    got, lines = sync(run_py, cloud_root)
    assert got == (2, 0)
    asked = sorted(r.query["path"][0] for r in webservice.requests_to("/v1/maps/file"))
    assert asked == ["wall/good.wall", "wall/sp ace+&.json"]
    assert "/v1/maps/file?path=wall/sp%20ace%2B%26.json" in [r.target for r in webservice.requests]
    assert (scripts / "mortal.py").read_text() == "print('the user farm script')\n"
    assert not (scripts / "wall" / "evil.py").exists()
    assert not (cloud_root / "outside.json").exists() and not (cloud_root / "up.json").exists()
    assert lines[0] == ("map sync passed over 2 listed file(s) that are not map data under wall/ "
                        "(first: mortal.py)")


def test_hostile_bundle_members_are_never_written(webservice, cloud_root, run_py):
    files = map_files(31)
    webservice.maps.update(files)
    names = sorted(files)
    members = [(n, files[n]) for n in names[:29]]
    members += [
        (names[29], b"not what the manifest lists"),   # a needed name with other bytes
        ("/abs.wall", b"x"), ("../x.wall", b"x"), ("wall\\..\\b.wall", b"x"),
        ("mortal.py", b"import os\n"), ("wall/evil.py", b"x"),
        ("wall/unlisted.wall", b"x"),
    ]
    webservice.bundle = make_bundle(members)
    got, lines = sync(run_py, cloud_root)
    assert got == (29, 0), "the bundle counts the files it wrote"
    scripts = cloud_root / "scripts"
    for n in names[:29]:
        assert (scripts / n).read_bytes() == files[n]
    assert not (scripts / names[29]).exists() and not (scripts / names[30]).exists()
    written = sorted(str(p.relative_to(cloud_root)) for p in cloud_root.rglob("*") if p.is_file())
    assert all(w.startswith("scripts/wall/map") or w.startswith("cache/") or w in ("config.ini", "corvel.log")
               or w.startswith("logs/") for w in written), written
    assert lines[0] == "map bundle: passed over 4 member(s) that are not a needed map file with its listed SHA-256"
    assert lines[1].startswith("map data: fetched 29 of 31 missing file(s) in one archive (")

    # The next sync fetches what the bundle could not give, one by one.
    webservice.reset()
    webservice.bundle = None
    got, _ = sync(run_py, cloud_root)
    assert got == (2, 29)
    assert (scripts / names[29]).read_bytes() == files[names[29]]


def test_a_member_the_bundle_repeats_is_written_and_counted_once(webservice, cloud_root, run_py):
    files = map_files(31)
    webservice.maps.update(files)
    names = sorted(files)
    members = [(n, files[n]) for n in names[1:]] + [(names[1], files[names[1]])]  # one repeated, one missing
    webservice.bundle = make_bundle(members)
    got, lines = sync(run_py, cloud_root)
    assert got == (30, 0)
    assert lines[0] == "map bundle: passed over 1 member(s) that are not a needed map file with its listed SHA-256"
    assert lines[1].startswith("map data: fetched 30 of 31 missing file(s) in one archive (")


@pytest.mark.parametrize("bad_member", [
    ("wall/link.wall", "symlink", "/etc/passwd"),
    ("wall/link.wall", "symlink", "../../../outside"),
    ("wall/hard.wall", "hardlink", "../outside"),
    ("wall/pipe.wall", "fifo"),
    ("wall/dev.wall", "chardev"),
])
def test_a_refused_member_fails_the_bundle_and_the_files_come_one_by_one(webservice, cloud_root, run_py,
                                                                           bad_member):
    files = map_files(32)
    webservice.maps.update(files)
    names = sorted(files)
    webservice.bundle = make_bundle([(names[0], files[names[0]]), bad_member] + [(n, files[n]) for n in names[1:]])
    got, lines = sync(run_py, cloud_root)
    assert lines[0] == f"bulk map fetch failed (refused member) {DASH} falling back to one file at a time"
    # The member before the refused one was written; the per-file pass finds it current.
    assert got == (31, 1)
    scripts = cloud_root / "scripts"
    for n in names:
        assert (scripts / n).read_bytes() == files[n]
    assert not os.path.lexists(scripts / bad_member[0])


def test_a_bundle_whose_every_digest_is_wrong_writes_and_counts_nothing(webservice, cloud_root, run_py):
    files = map_files(36)
    webservice.maps.update(files)
    webservice.bundle = make_bundle([(n, b"tampered " + d) for n, d in sorted(files.items())])
    got, lines = sync(run_py, cloud_root)
    assert got == (0, 0)
    assert not (cloud_root / "scripts" / "wall").exists() or not list((cloud_root / "scripts" / "wall").iterdir())
    assert not [line for line in lines if "fetched all" in line]


def test_one_by_one_only_bytes_matching_the_manifest_replace_a_file(webservice, cloud_root, run_py):
    files = map_files(3)
    webservice.maps.update(files)
    old = cloud_root / "scripts" / "wall" / "map01.wall"
    old.parent.mkdir(parents=True)
    old.write_bytes(b"old content")
    # The manifest lists the true digests; the file route serves other bytes for two of them.
    webservice.manifest_override = webservice.manifest()
    webservice.maps["wall/map01.wall"] = b"forged"
    webservice.maps["wall/map02.wall"] = b"forged too"
    got, lines = sync(run_py, cloud_root)
    assert got == (1, 0)
    assert old.read_bytes() == b"old content"
    assert not (cloud_root / "scripts" / "wall" / "map02.wall").exists()
    assert (cloud_root / "scripts" / "wall" / "map00.wall").read_bytes() == files["wall/map00.wall"]
    assert lines == ["map sync kept 2 file(s) as they are: the server's bytes did not match the manifest's "
                     "SHA-256 (first: wall/map01.wall)",
                     "map data: 1 file(s) updated from the server, 0 already current"]


def test_a_name_the_file_system_refuses_is_passed_over_with_a_line(webservice, cloud_root, run_py):
    webservice.maps.update(map_files(2))
    long_name = "wall/" + "n" * 300 + ".wall"
    webservice.maps[long_name] = b"x"
    got, lines = sync(run_py, cloud_root)
    assert got == (2, 0)
    assert lines[0].startswith("map sync passed over 1 listed file(s) whose name this computer cannot use "
                               "(first: wall/nnn")
    assert [r.query["path"][0] for r in webservice.requests_to("/v1/maps/file")] == sorted(map_files(2))


def test_a_bundle_that_is_no_archive_falls_back(webservice, cloud_root, run_py):
    webservice.maps.update(map_files(31))
    webservice.bundle = b"this is no gzip"
    got, lines = sync(run_py, cloud_root)
    assert got == (31, 0)
    assert lines[0] == f"bulk map fetch failed (bad archive) {DASH} falling back to one file at a time"


def test_the_budget_stops_the_per_file_pass(webservice, cloud_root, run_py):
    webservice.maps.update(map_files(3))
    got, lines = sync(run_py, cloud_root, budget=0.0)
    assert got == (0, 0)
    assert lines == [f"map sync stopped at the 0s budget {DASH} 0 updated, the rest stay as they are"]
    assert webservice.requests_to("/v1/maps/file") == []

    # A slow first file runs past the budget: it is kept, and the pass stops before the next.
    webservice.reset()
    webservice.set_mode("/v1/maps/file", "slow", delay=3.0, only_path="wall/map00.wall")
    got, lines = sync(run_py, cloud_root, budget=1.5)
    assert got == (1, 0)
    assert lines == [f"map sync stopped at the 2s budget {DASH} 1 updated, the rest stay as they are",
                     "map data: 1 file(s) updated from the server, 0 already current"]


def test_a_failed_file_keeps_its_old_content_and_the_pass_goes_on(webservice, cloud_root, run_py):
    files = map_files(3)
    webservice.maps.update(files)
    old = cloud_root / "scripts" / "wall" / "map01.wall"
    old.parent.mkdir(parents=True)
    old.write_bytes(b"old content")
    webservice.set_mode("/v1/maps/file", "status", status=500, only_path="wall/map01.wall")
    got, lines = sync(run_py, cloud_root)
    assert got == (2, 0)
    assert old.read_bytes() == b"old content"
    assert lines == ["map data: 2 file(s) updated from the server, 0 already current"]


@pytest.mark.parametrize("mode, kind", [("status", "HTTP 500"), ("notjson", "malformed answer")])
def test_an_unavailable_manifest_leaves_the_maps(webservice, cloud_root, run_py, mode, kind):
    webservice.maps.update(map_files(2))
    webservice.set_mode("/v1/maps/manifest", mode)
    got, lines = sync(run_py, cloud_root)
    assert (got, lines) == ((0, 0), [f"map manifest unavailable ({kind}) {DASH} using the maps already on disk"])
    assert not (cloud_root / "scripts" / "wall").exists()


@pytest.mark.parametrize("manifest", [[], {"files": {}}, {"files": ["wall/a.wall"]}, {"files": [{"path": 3}]}])
def test_a_manifest_of_the_wrong_shape_fails_to_the_caller(webservice, cloud_root, run_py, manifest):
    webservice.manifest_override = manifest
    (res, _) = run_cloud(run_py, cloud_root, """
cloud.hello(9)
try:
    cloud.sync_maps(corvel._root.BOT_ROOT + "/scripts")
    out("returned")
except ValueError as e:
    out("ValueError")
""")
    assert res == ["ValueError"]


def test_without_a_token_the_sync_asks_nothing(webservice, cloud_root, run_py):
    webservice.maps.update(map_files(2))
    (res, stdout) = run_cloud(run_py, cloud_root, "out(cloud.sync_maps(corvel._root.BOT_ROOT + '/scripts'))\n")
    assert res == [[0, 0]]
    assert webservice.requests == [] and cloud_lines(stdout) == []


# ---- problem report ------------------------------------------------------------------------------

def report_golden(boundary: str, char_id: str, description: str, version: str, name: str, data: bytes) -> bytes:
    b = boundary.encode()
    out = b""
    for field, value in (("char_id", char_id), ("description", description), ("version", version)):
        out += b"--" + b + b"\r\n" + f'Content-Disposition: form-data; name="{field}"\r\n\r\n'.encode()
        out += value.encode() + b"\r\n"
    out += b"--" + b + b"\r\n" + f'Content-Disposition: form-data; name="bundle"; filename="{name}"\r\n'.encode()
    out += b"Content-Type: application/zip\r\n\r\n" + data + b"\r\n--" + b + b"--\r\n"
    return out


def test_the_report_goes_up_byte_for_byte(webservice, cloud_root, run_py, tmp_path):
    archive = tmp_path / "report.zip"
    data = bytes(range(256)) * 3 + b"\r\n--" + bytes(251)  # 1023 bytes: 0 KB
    archive.write_bytes(data)
    second = tmp_path / "second.zip"
    second.write_bytes(bytes(2048))
    (res, stdout) = run_cloud(run_py, cloud_root, f"""
cloud.hello(12)
out(cloud.send_report(12, "st\u00fcck at the gate", {str(archive)!r}))
out(cloud.send_report(12, "", {str(second)!r}))
out(corvel._version.BOT_VERSION)
""")
    ok1, ok2, version = res
    assert (ok1, ok2) == (True, True)
    reqs = webservice.requests_to("/v1/report")
    assert len(reqs) == 2
    boundaries = []
    for req, desc, name, sent in zip(reqs, ["st\u00fcck at the gate", ""], ["report.zip", "second.zip"],
                                     [data, bytes(2048)]):
        ctype = req.header("Content-Type")
        assert ctype.startswith("multipart/form-data; boundary=----corvel")
        boundary = ctype.split("boundary=", 1)[1]
        assert len(boundary) == 26 and all(c in "0123456789abcdef" for c in boundary[10:])
        boundaries.append(boundary)
        assert req.header("Authorization") == "Bearer tok-1"
        assert req.header("User-Agent") == "corvel-cloud"
        assert req.body == report_golden(boundary, "12", desc, version, name, sent)
    assert boundaries[0] != boundaries[1]
    assert [line for line in cloud_lines(stdout) if not line.startswith("checked in")] == [
        f"problem report sent ({kb} KB). The developer has your log and your settings." for kb in (0, 2)]
    assert stdout.count("[speak] Report sent.") == 2
    assert archive.read_bytes() == data


@pytest.mark.parametrize("mode, kw, kind", [
    ("empty", {}, "malformed answer"),
    ("status", {"status": 500}, "HTTP 500"),
])
def test_a_report_the_server_did_not_take_is_spoken_as_a_failure(webservice, cloud_root, run_py, tmp_path, mode,
                                                                   kw, kind):
    archive = tmp_path / "report.zip"
    archive.write_bytes(b"PK" * 1000)
    webservice.set_mode("/v1/report", mode, **kw)
    (res, stdout) = run_cloud(run_py, cloud_root, f"""
cloud.hello(12)
out(cloud.send_report(12, "x", {str(archive)!r}))
""")
    assert res == [False]
    assert cloud_lines(stdout)[-1] == (f"could not send the report ({kind}). It is saved at {archive} {DASH} "
                                       "you can send it by hand.")
    assert "[speak] Could not send the report." in stdout
    assert archive.exists()


def test_without_a_token_no_report_is_sent(webservice, cloud_root, run_py, tmp_path):
    archive = tmp_path / "report.zip"
    archive.write_bytes(b"PK")
    (res, stdout) = run_cloud(run_py, cloud_root, f"out(cloud.send_report(1, 'x', {str(archive)!r}))\n")
    assert res == [False]
    assert webservice.requests == [] and "[speak]" not in stdout


def test_report_send_checks_in_for_a_token_and_uploads(webservice, cloud_root, run_py):
    (res, stdout) = run_cloud(run_py, cloud_root, "out(corvel.report.send('it stopped'))\n")
    (r,) = res
    assert r["ok"] is True and r["error"] == ""
    assert [req.path for req in webservice.requests] == ["/v1/hello", "/v1/report"]
    assert json.loads(webservice.requests[0].body)["script"] == "report"
    assert webservice.requests[1].body.count(b'name="description"\r\n\r\nit stopped\r\n') == 1


# ---- the run start -------------------------------------------------------------------------------

def test_a_run_start_checks_in_and_syncs_the_maps(webservice, cloud_root, run_py, world, certs):
    webservice.maps.update(map_files(2))
    webservice.hello_answer = {"token": "tok-run", "message": ""}
    cfg = cloud_config(f"https://localhost:{webservice.port}", certs)
    (cloud_root / "config.ini").write_text(cfg.replace("agent_port = 1", f"agent_port = {world.port}")
                                           .replace("agent_host = 127.0.0.1", f"agent_host = {world.host}"))
    r = run_py.ok("""
import time, corvel
corvel.start()
deadline = time.monotonic() + 60
while "corvel-map-sync" in corvel._base.thread_names() and time.monotonic() < deadline:
    time.sleep(0.05)
print("RESULT", "corvel-map-sync" in corvel._base.thread_names(), flush=True)
corvel.stop()
""", root=cloud_root, args=["farm_cloud.py"], timeout=120)
    assert "RESULT False" in r.stdout
    (hello,) = webservice.requests_to("/v1/hello")
    sent = json.loads(hello.body)
    assert (sent["char_id"], sent["script"]) == ("104233", "farm_cloud.py")
    assert [req.header("Authorization") for req in webservice.requests_to("/v1/maps/manifest")] == ["Bearer tok-run"]
    for path, data in webservice.maps.items():
        assert (cloud_root / "scripts" / path).read_bytes() == data
    assert "checked in as 104233" in r.stdout
