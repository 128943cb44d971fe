"""The desktop client's account, admin and file calls against the local TLS service: every failure
comes back as a record with a sentence for the user, the session lives in cache/session.json, and
signed out nothing is asked. Verification is on and the service's key pinned, as for every call."""

from __future__ import annotations

import json
import os
import socket
import stat
from pathlib import Path

import pytest

from test_cloud import run_cloud
from webservice_fixtures import cloud_config

OFFLINE_END = "). Your bot still works \u2014 this only affects your account page."


def dead_port() -> int:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def point_at_nobody(root: Path, certs) -> None:
    (root / "config.ini").write_text(cloud_config(f"https://127.0.0.1:{dead_port()}", certs))


def session_file(root: Path) -> Path:
    return root / "cache" / "session.json"


def sign_in(webservice, root: Path, session: str = "sess-given", email: str = "ann@example.org") -> None:
    """A signed-in computer: the service knows the session and the file holds it."""
    webservice.sessions[session] = email
    session_file(root).parent.mkdir(parents=True, exist_ok=True)
    session_file(root).write_text(json.dumps({"session": session, "email": email, "label": ""}))


# ---- account calls ---------------------------------------------------------------------------------

def test_register_login_and_password_change_round_trip(webservice, cloud_root, run_py):
    (res, stdout) = run_cloud(run_py, cloud_root, """
out(cloud.register("ann@example.org", "pw-one"))
out(cloud.register("ann@example.org", "pw-one", "Ann", "discord:ann"))
out(cloud.login("ann@example.org", "pw-one"))
out(cloud.saved_session())
out(cloud.change_password("pw-one", "pw-two"))
out(cloud.change_password("pw-one", "pw-three"))
""")
    first, again, login, saved, changed, refused = res
    assert first == {"ok": True}
    assert again == {"ok": False, "error": "that email already has an account"}
    (reg, _) = webservice.requests_to("/v1/account/register")
    assert list(json.loads(reg.body).items()) == [("email", "ann@example.org"), ("password", "pw-one"),
                                                  ("label", ""), ("contact", "")]
    assert reg.header("Content-Type") == "application/json" and reg.header("User-Agent") == "corvel-cloud"
    assert login["ok"] is True and login["session"].startswith("sess-")
    assert saved == {"session": login["session"], "email": "ann@example.org", "label": ""}
    assert changed == {"ok": True}
    assert refused == {"ok": False, "error": "the current password is wrong"}
    pw = webservice.requests_to("/v1/account/password")[0]
    assert list(json.loads(pw.body).items()) == [("session", login["session"]), ("current_password", "pw-one"),
                                                 ("new_password", "pw-two")]
    assert webservice.accounts["ann@example.org"]["password"] == "pw-two"
    for r in webservice.requests:
        assert r.header("Authorization") is None and r.header("X-Session") is None
    written = [p.read_bytes() for p in cloud_root.rglob("*") if p.is_file()]
    assert [b for b in written + [stdout.encode()] if b"pw-" in b] == [], "passwords are never stored or logged"


def test_login_saves_exactly_the_answers_three_fields_owner_only(webservice, cloud_root, run_py):
    answer = {"ok": True, "session": "s-\u00e9\U0001F600", "email": "other@example.org", "label": "Caf\u00e9",
              "plan": "free"}
    webservice.set_mode("/v1/account/login", "raw", body=json.dumps(answer).encode())
    (res, _) = run_cloud(run_py, cloud_root, "out(cloud.login('ann@example.org', 'pw'))\n")
    assert res == [answer]
    raw = session_file(cloud_root).read_bytes()
    assert raw == (b'{"session": "s-\\u00e9\\ud83d\\ude00", "email": "other@example.org", '
                   b'"label": "Caf\\u00e9"}')
    assert raw == json.dumps({k: answer[k] for k in ("session", "email", "label")}).encode()
    assert stat.S_IMODE(os.stat(session_file(cloud_root)).st_mode) == 0o600


@pytest.mark.parametrize("answer", [{"ok": True}, {"ok": True, "session": ""}])
def test_a_sign_in_answer_without_a_session_writes_nothing(webservice, cloud_root, run_py, answer):
    sign_in(webservice, cloud_root, "sess-before")
    before = session_file(cloud_root).read_bytes()
    webservice.set_mode("/v1/account/login", "raw", body=json.dumps(answer).encode())
    (res, _) = run_cloud(run_py, cloud_root, "out(cloud.login('a@b.c', 'pw'))\n")
    assert res == [answer]
    assert session_file(cloud_root).read_bytes() == before


@pytest.mark.parametrize("mode, kw, error", [
    ("status", {"status": 401, "detail": "wrong email or password"}, "wrong email or password"),
    ("status", {"status": 401}, "the server said 401"),          # no JSON body
    ("status", {"status": 503}, "the server said 503"),
    ("redirect", {}, "the server said 302"),
    ("notjson", {}, "could not reach the server (malformed answer" + OFFLINE_END),
    ("array", {}, "could not reach the server (malformed answer" + OFFLINE_END),
])
def test_a_refused_sign_in_is_a_sentence_and_keeps_the_file(webservice, cloud_root, run_py, mode, kw, error):
    sign_in(webservice, cloud_root, "sess-keep")
    webservice.set_mode("/v1/account/login", mode, **kw)
    (res, _) = run_cloud(run_py, cloud_root, "out(cloud.login('ann@example.org', 'pw'))\n")
    assert res == [{"ok": False, "error": error}]
    assert json.loads(session_file(cloud_root).read_text())["session"] == "sess-keep"


def test_a_refusal_holding_a_number_beyond_a_double_still_returns_its_sentence(webservice, cloud_root, run_py):
    # An error status whose JSON body holds a number no double can hold.
    body = b'{"detail": "wrong email or password", "retry_after": 1e400}'
    webservice.routes[("POST", "/v1/account/login")] = lambda rec: (401, body, "application/json")
    try:
        (res, _) = run_cloud(run_py, cloud_root, "out(cloud.login('ann@example.org', 'pw'))\n")
    finally:
        webservice.routes[("POST", "/v1/account/login")] = webservice._login
    assert res == [{"ok": False, "error": "wrong email or password"}]


def test_with_the_service_down_the_calls_say_so_and_logout_still_signs_out(webservice, cloud_root, run_py, certs):
    sign_in(webservice, cloud_root, "sess-down")
    point_at_nobody(cloud_root, certs)
    (res, stdout) = run_cloud(run_py, cloud_root, """
out(cloud.login("ann@example.org", "pw"))
out(cloud.register("ann@example.org", "pw"))
out(cloud.change_password("a", "b"))
out(cloud.logout())
out(cloud.saved_session())
cloud.forget_session()
out("forgot twice")
""")
    offline = {"ok": False, "error": "could not reach the server (refused" + OFFLINE_END}
    assert res == [offline, offline, offline, None, {}, "forgot twice"]
    assert not session_file(cloud_root).exists()
    assert "[cloud]" not in stdout and "[speak]" not in stdout, "these sentences are for the account page only"


def test_logout_tells_the_service_and_deletes_the_file(webservice, cloud_root, run_py):
    sign_in(webservice, cloud_root, "sess-out")
    (res, _) = run_cloud(run_py, cloud_root, "out(cloud.logout())\nout(cloud.saved_session())\n")
    assert res == [None, {}]
    (req,) = webservice.requests_to("/v1/account/logout")
    assert json.loads(req.body) == {"session": "sess-out"}
    assert "sess-out" not in webservice.sessions and not session_file(cloud_root).exists()


def test_signed_out_password_change_posts_an_empty_session(webservice, cloud_root, run_py):
    session_file(cloud_root).parent.mkdir(parents=True, exist_ok=True)
    session_file(cloud_root).write_text("{not json")
    (res, _) = run_cloud(run_py, cloud_root, "out(cloud.saved_session())\nout(cloud.change_password('a', 'b'))\n")
    assert res == [{}, {"ok": False, "error": "not signed in"}]
    assert json.loads(webservice.requests_to("/v1/account/password")[0].body)["session"] == ""


# ---- admin and file calls ------------------------------------------------------------------------

def test_signed_out_nothing_is_asked(webservice, cloud_root, run_py, tmp_path):
    f = tmp_path / "a.txt"
    f.write_bytes(b"x")
    dest = tmp_path / "dest.bin"
    (res, _) = run_cloud(run_py, cloud_root, f"""
out(cloud.admin("/v1/admin/stats"))
out(cloud.admin_post("/v1/admin/stats", {{}}))
out(cloud.upload_file({str(f)!r}))
out(cloud.download_file(42, {str(dest)!r}))
out(cloud.my_files())
""")
    nope = {"error": "not signed in"}
    assert res == [nope, nope, nope, nope, {"files": []}]
    assert webservice.connections == 0 and not dest.exists()


def test_admin_gets_without_a_body_and_posts_a_payload(webservice, cloud_root, run_py):
    sign_in(webservice, cloud_root, "sess-admin")
    (res, _) = run_cloud(run_py, cloud_root, """
out(cloud.admin("/v1/admin/stats"))
out(cloud.admin("/v1/admin/stats", {}))
out(cloud.admin_post("/v1/admin/chat?room=1", {"text": "h\u00e9", "n": [1, 2]}))
""")
    got, empty, posted = res
    assert (got["method"], got["session"], got["body"]) == ("GET", "sess-admin", "")
    assert (empty["method"], empty["body"]) == ("POST", "{}")
    assert posted["route"] == "/v1/admin/chat" and posted["body"] == '{"text": "h\\u00e9", "n": [1, 2]}'
    for r in webservice.requests:
        assert [k for k, _ in r.headers if k in ("X-Session", "Content-Type", "User-Agent")] == \
            ["X-Session", "Content-Type", "User-Agent"]
        assert r.header("Content-Type") == "application/json" and r.header("Authorization") is None
    assert webservice.requests[0].body == b"" and webservice.requests[0].header("Content-Length") is None
    assert webservice.requests[2].target == "/v1/admin/chat?room=1"


@pytest.mark.parametrize("route", ["@127.0.0.1:{port}/v1/admin/stats", "v1/admin/stats", ":{port}/v1/admin/stats"])
def test_an_admin_route_never_takes_the_session_to_another_address(webservice, cloud_root, run_py, route):
    sign_in(webservice, cloud_root, "sess-kept-home")
    (res, _) = run_cloud(run_py, cloud_root, f"out(cloud.admin({route.format(port=webservice.port)!r}))\n")
    (answer,) = res
    assert set(answer) == {"error"} and answer["error"].startswith("could not reach the server (bad address")
    assert webservice.connections == 0 and webservice.requests == []


@pytest.mark.parametrize("mode, kw, error", [
    ("status", {"status": 403, "detail": "admins only"}, "admins only"),
    ("status", {"status": 500}, "the server said 500"),
    ("notjson", {}, "could not reach the server (malformed answer" + OFFLINE_END),
    ("down", {}, "could not reach the server (connection failed" + OFFLINE_END),
])
def test_an_admin_failure_is_a_record_without_ok(webservice, cloud_root, run_py, mode, kw, error):
    sign_in(webservice, cloud_root)
    webservice.set_mode("/v1/admin/stats", mode, **kw)
    (res, _) = run_cloud(run_py, cloud_root, "out(cloud.admin('/v1/admin/stats'))\n")
    assert res == [{"error": error}]


def test_uploads_carry_the_session_as_a_field_under_a_new_boundary(webservice, cloud_root, run_py, tmp_path):
    sign_in(webservice, cloud_root, "sess-up")
    data = bytes(range(256)) + b"\r\n--tail"
    f = tmp_path / "sub" / 'clip "one".bin'
    f.parent.mkdir()
    f.write_bytes(data)
    (res, _) = run_cloud(run_py, cloud_root, f"""
out(cloud.upload_file({str(f)!r}))
out(cloud.upload_file({str(f)!r}))
out(cloud.upload_file({str(tmp_path / "sub")!r}))
out(cloud.upload_file({str(tmp_path / "missing.bin")!r}))
out(cloud.my_files())
""")
    one, two, folder, missing, mine = res
    assert one == {"ok": True, "file_id": 1} and two == {"ok": True, "file_id": 2}
    assert folder == missing == {"error": "that file does not exist"}
    ups = webservice.requests_to("/v1/files/upload")
    assert len(ups) == 2
    boundaries = []
    for r in ups:
        ctype = r.header("Content-Type")
        boundary = ctype.split("boundary=", 1)[1]
        assert ctype == "multipart/form-data; boundary=" + boundary
        assert boundary.startswith("----corvel") and len(boundary) == 26
        assert all(c in "0123456789abcdef" for c in boundary[10:])
        assert r.header("X-Session") is None and r.header("Authorization") is None
        b = boundary.encode()
        assert r.body == (b"--" + b + b'\r\nContent-Disposition: form-data; name="session"\r\n\r\nsess-up\r\n'
                          + b"--" + b + b'\r\nContent-Disposition: form-data; name="upload"; '
                          + b'filename="clip %22one%22.bin"\r\nContent-Type: application/octet-stream\r\n\r\n'
                          + data + b"\r\n--" + b + b"--\r\n")
        boundaries.append(boundary)
    assert boundaries[0] != boundaries[1]
    assert webservice.files[1][1] == data
    assert mine == {"files": [{"id": 1, "name": "clip %22one%22.bin", "size": len(data)},
                              {"id": 2, "name": "clip %22one%22.bin", "size": len(data)}]}
    (m,) = webservice.requests_to("/v1/files/mine")
    assert m.header("X-Session") == "sess-up" and json.loads(m.body) == {"session": "sess-up"}


def test_download_writes_the_exact_bytes_and_an_error_writes_nothing(webservice, cloud_root, run_py, tmp_path):
    sign_in(webservice, cloud_root, "sess-down-load", "ann@example.org")
    data = b"\x00\xffbody\r\n" * 1000
    webservice.files[42] = ("a.bin", data, "ann@example.org")
    dest = tmp_path / "got.bin"
    kept = tmp_path / "kept.bin"
    kept.write_bytes(b"the user's own file")
    (res, _) = run_cloud(run_py, cloud_root, f"""
out(cloud.download_file(42, {str(dest)!r}))
out(cloud.download_file(7, {str(kept)!r}))
out(cloud.download_file(42, {str(tmp_path / "no" / "such" / "x.bin")!r}))
""")
    ok, missing, no_folder = res
    assert ok == {"ok": True, "bytes": len(data), "path": str(dest)}
    assert dest.read_bytes() == data
    assert missing == {"error": "no such file"}
    assert kept.read_bytes() == b"the user's own file"
    assert no_folder == {"error": "could not reach the server (OSError" + OFFLINE_END}
    reqs = webservice.requests_to("/v1/files/download")
    assert [r.target for r in reqs][:2] == ["/v1/files/download?file_id=42", "/v1/files/download?file_id=7"]
    assert reqs[0].header("X-Session") == "sess-down-load" and reqs[0].header("Authorization") is None
    assert not list(tmp_path.glob("*.tmp*")), "no temporary file beside the destination"
