"""A stand-in for the bot's web service: HTTPS on loopback, standard library only.

It serves the routes the bot's server client calls (check-in, map manifest, bundle and files,
problem report, account, admin and file calls, update packages) with the methods, headers and
bodies those calls fix, and records every request exactly as it arrived. Per route it can be
switched into the faults the client must ride out: down, slow, an error status with or without
a JSON `detail`, an empty, non-JSON or array body, a redirect.

The certificates are the caller's (a test makes them with the `openssl` command at test time);
several identities can be loaded and switched between, so one service can present an untrusted
certificate, one for another host, or another key than the client pins.

    svc = WebService()
    svc.add_identity("good", cert_pem_path, key_pem_path)
    port = svc.start()                  # https://127.0.0.1:<port>
    svc.hello_answer = {"token": "t1", "message": ""}
    svc.maps["wall/map1.wall"] = b"..."
    svc.set_mode("/v1/hello", "status", status=500)
    svc.requests                        # [Recorded(method, target, headers, body), ...]
    svc.stop()
"""

from __future__ import annotations

import hashlib
import io
import json
import socket
import ssl
import tarfile
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOOPBACK = "127.0.0.1"


@dataclass
class Recorded:
    method: str
    target: str  # path and query, as sent
    headers: list[tuple[str, str]]  # in the order sent
    body: bytes

    @property
    def path(self) -> str:
        return urllib.parse.urlsplit(self.target).path

    @property
    def query(self) -> dict[str, list[str]]:
        return urllib.parse.parse_qs(urllib.parse.urlsplit(self.target).query, keep_blank_values=True)

    def header(self, name: str) -> str | None:
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None


@dataclass
class Mode:
    """How one route answers. kind: ok, down (the connection is dropped unanswered), slow (waits
    `delay` seconds, then answers as ok), status (`status`, with a JSON `detail` when given), empty
    (200, no body), notjson (200, a body that is no JSON), array (200, a JSON array), redirect (302
    to `location`), raw (200 with `body` as given), trickle (the route's own answer, its full length
    announced, sent `chunk` bytes at a time every `delay` seconds: slow but steady)."""

    kind: str = "ok"
    status: int = 500
    detail: str | None = None
    delay: float = 0.0
    location: str = "/v1/elsewhere"
    body: bytes = b""
    only_path: str | None = None  # the file route: apply only to this map path
    after: int = 0  # the first `after` requests to the route are answered as ok
    chunk: int = 1024  # trickle: bytes per send


def sha256_hex(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def make_bundle(members: list[tuple]) -> bytes:
    """A gzip tar from (name, bytes) for a file, (name, "symlink", target), (name, "hardlink",
    target), (name, "fifo") or (name, "dir") members, in that order, names exactly as given."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.PAX_FORMAT) as tar:
        for m in members:
            info = tarfile.TarInfo(m[0])
            info.mtime = int(time.time())
            if len(m) == 2 and isinstance(m[1], bytes):
                info.size = len(m[1])
                info.mode = 0o644
                tar.addfile(info, io.BytesIO(m[1]))
                continue
            kind = m[1]
            if kind == "symlink":
                info.type, info.linkname = tarfile.SYMTYPE, m[2]
            elif kind == "hardlink":
                info.type, info.linkname = tarfile.LNKTYPE, m[2]
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
            elif kind == "chardev":
                info.type, info.devmajor, info.devminor = tarfile.CHRTYPE, 1, 3
            elif kind == "dir":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
            else:
                raise ValueError(kind)
            tar.addfile(info)
    return out.getvalue()


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, service: "WebService"):
        self.service = service
        super().__init__((LOOPBACK, 0), _Handler)

    def get_request(self):
        sock, addr = super().get_request()
        with self.service._lock:
            self.service.connections += 1
            ctx = self.service._contexts[self.service.identity]
        # The handshake runs on the handler's thread, at its first read.
        return ctx.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        # A client that refuses the certificate ends the handshake: expected, and nothing to print.
        pass


class _Handler(BaseHTTPRequestHandler):
    server_version = "practice-webservice"
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # quiet
        pass

    def do_GET(self):
        self._serve("GET")

    def do_POST(self):
        self._serve("POST")

    def _serve(self, method: str) -> None:
        svc: WebService = self.server.service
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        rec = Recorded(method, self.path, list(self.headers.items()), body)
        with svc._lock:
            svc.requests.append(rec)
        route = rec.path
        mode = svc.mode_for(route, rec)
        if mode.kind == "down":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        if mode.kind == "slow":
            time.sleep(mode.delay)
        if mode.kind == "status":
            payload = b"" if mode.detail is None else json.dumps({"detail": mode.detail}).encode()
            return self._answer(mode.status, payload, "application/json" if payload else "text/plain")
        if mode.kind == "empty":
            return self._answer(200, b"", "application/json")
        if mode.kind == "notjson":
            return self._answer(200, b"<html>maintenance</html>", "text/html")
        if mode.kind == "array":
            return self._answer(200, b"[1, 2, 3]", "application/json")
        if mode.kind == "redirect":
            return self._answer(302, b"", "text/plain", [("Location", mode.location)])
        if mode.kind == "raw":
            return self._answer(200, mode.body, "application/json")
        handler = svc.routes.get((method, route))
        if handler is None and route.startswith("/v1/admin/"):
            handler = svc._admin
        if handler is None:
            return self._answer(404, json.dumps({"detail": "no such route"}).encode(), "application/json")
        status, payload, ctype = handler(rec)
        if mode.kind == "trickle":
            return self._trickle(status, payload, ctype, mode)
        self._answer(status, payload, ctype)

    def _trickle(self, status: int, payload: bytes, ctype: str, mode: Mode) -> None:
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        try:
            for at in range(0, len(payload), mode.chunk):
                self.wfile.write(payload[at:at + mode.chunk])
                self.wfile.flush()
                time.sleep(mode.delay)
        except OSError:
            self.close_connection = True  # the client gave up: expected

    def _answer(self, status: int, payload: bytes, ctype: str, extra: list | None = None) -> None:
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(payload)))
        for k, v in extra or []:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(payload)


def _json(status: int, value) -> tuple[int, bytes, str]:
    return status, json.dumps(value).encode(), "application/json"


class WebService:
    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._contexts: dict[str, ssl.SSLContext] = {}
        self.identity = ""
        self.connections = 0
        self.requests: list[Recorded] = []
        self.modes: dict[str, Mode] = {}
        self.hello_answer: dict = {"token": "tok-1", "message": ""}
        self.maps: dict[str, bytes] = {}  # the map store: path -> bytes
        self.manifest_extra: list[dict] = []  # further entries listed as given
        self.manifest_override = None  # a whole manifest answer instead of the computed one
        self.bundle: bytes | None = None  # None: a bundle of every stored map file
        self.report_answer = {"ok": True, "id": 1}
        self.accounts: dict[str, dict] = {}  # email -> {"password", "label", "contact"}
        self.sessions: dict[str, str] = {}  # session -> email
        self.files: dict[int, tuple[str, bytes, str]] = {}  # id -> (name, bytes, owner email)
        self.packages: dict[str, bytes] = {}  # version -> build archive
        self._server: _Server | None = None
        self._thread: threading.Thread | None = None
        self.routes = {
            ("POST", "/v1/hello"): self._hello,
            ("GET", "/v1/maps/manifest"): self._manifest,
            ("GET", "/v1/maps/bundle"): self._bundle,
            ("GET", "/v1/maps/file"): self._map_file,
            ("POST", "/v1/report"): self._report,
            ("POST", "/v1/account/register"): self._register,
            ("POST", "/v1/account/login"): self._login,
            ("POST", "/v1/account/password"): self._password,
            ("POST", "/v1/account/logout"): self._logout,
            ("POST", "/v1/files/mine"): self._files_mine,
            ("POST", "/v1/files/upload"): self._files_upload,
            ("GET", "/v1/files/download"): self._files_download,
            ("GET", "/v1/update/package"): self._package,
        }

    # ---- set-up --------------------------------------------------------------------------------
    def add_identity(self, name: str, cert_file: str, key_file: str) -> None:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert_file, key_file)
        with self._lock:
            self._contexts[name] = ctx
            if not self.identity:
                self.identity = name

    def use_identity(self, name: str) -> None:
        with self._lock:
            if name not in self._contexts:
                raise KeyError(name)
            self.identity = name

    def set_mode(self, route: str, kind: str = "ok", **kw) -> None:
        with self._lock:
            self.modes[route] = Mode(kind, **kw)

    def mode_for(self, route: str, rec: Recorded) -> Mode:
        with self._lock:
            mode = self.modes.get(route, Mode())
            seen = sum(1 for r in self.requests if r.path == route) - 1
        if seen < mode.after:
            return Mode()
        if mode.only_path is not None and rec.query.get("path", [""])[0] != mode.only_path:
            return Mode()
        return mode

    def start(self) -> int:
        if not self._contexts:
            raise RuntimeError("no certificate loaded")
        self._server = _Server(self)
        self._thread = threading.Thread(target=self._server.serve_forever, name="practice-webservice", daemon=True)
        self._thread.start()
        return self._server.server_address[1]

    @property
    def port(self) -> int:
        assert self._server is not None
        return self._server.server_address[1]

    def stop(self) -> None:
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    def reset(self) -> None:
        with self._lock:
            self.requests.clear()
            self.modes.clear()
            self.connections = 0

    def requests_to(self, path: str) -> list[Recorded]:
        with self._lock:
            return [r for r in self.requests if r.path == path]

    # ---- the manifest --------------------------------------------------------------------------
    def manifest(self) -> dict:
        if self.manifest_override is not None:
            return self.manifest_override
        files = [{"path": p, "sha256": sha256_hex(b), "size": len(b)} for p, b in sorted(self.maps.items())]
        return {"files": files + list(self.manifest_extra)}

    # ---- routes --------------------------------------------------------------------------------
    def _bearer_ok(self, rec: Recorded) -> bool:
        return (rec.header("Authorization") or "") == "Bearer " + str(self.hello_answer.get("token", ""))

    def _hello(self, rec: Recorded):
        try:
            req = json.loads(rec.body)
        except ValueError:
            return _json(400, {"detail": "bad request"})
        if not isinstance(req, dict) or "char_id" not in req:
            return _json(400, {"detail": "bad request"})
        return _json(200, dict(self.hello_answer))

    def _manifest(self, rec: Recorded):
        if not self._bearer_ok(rec):
            return _json(401, {"detail": "not checked in"})
        return _json(200, self.manifest())

    def _bundle(self, rec: Recorded):
        if not self._bearer_ok(rec):
            return _json(401, {"detail": "not checked in"})
        data = self.bundle if self.bundle is not None else make_bundle(sorted(self.maps.items()))
        return 200, data, "application/gzip"

    def _map_file(self, rec: Recorded):
        if not self._bearer_ok(rec):
            return _json(401, {"detail": "not checked in"})
        path = rec.query.get("path", [""])[0]
        if path not in self.maps:
            return _json(404, {"detail": "no such file"})
        return 200, self.maps[path], "application/octet-stream"

    def _report(self, rec: Recorded):
        if not self._bearer_ok(rec):
            return _json(401, {"detail": "not checked in"})
        if not (rec.header("Content-Type") or "").startswith("multipart/form-data; boundary="):
            return _json(400, {"detail": "not a form"})
        return _json(200, self.report_answer)

    def _body(self, rec: Recorded) -> dict:
        try:
            value = json.loads(rec.body)
        except ValueError:
            return {}
        return value if isinstance(value, dict) else {}

    def _register(self, rec: Recorded):
        b = self._body(rec)
        email = str(b.get("email", ""))
        if not email or not b.get("password"):
            return _json(400, {"detail": "an email and a password are needed"})
        if email in self.accounts:
            return _json(409, {"detail": "that email already has an account"})
        self.accounts[email] = {"password": b["password"], "label": b.get("label", ""), "contact": b.get("contact", "")}
        return _json(200, {"ok": True})

    def _login(self, rec: Recorded):
        b = self._body(rec)
        acct = self.accounts.get(str(b.get("email", "")))
        if acct is None or acct["password"] != b.get("password"):
            return _json(401, {"detail": "wrong email or password"})
        session = "sess-" + sha256_hex(str(b.get("email")).encode() + str(len(self.sessions)).encode())[:16]
        self.sessions[session] = b["email"]
        return _json(200, {"ok": True, "session": session, "email": b["email"], "label": acct["label"]})

    def _password(self, rec: Recorded):
        b = self._body(rec)
        email = self.sessions.get(str(b.get("session", "")))
        if email is None:
            return _json(401, {"detail": "not signed in"})
        if self.accounts[email]["password"] != b.get("current_password"):
            return _json(403, {"detail": "the current password is wrong"})
        self.accounts[email]["password"] = b.get("new_password")
        return _json(200, {"ok": True})

    def _logout(self, rec: Recorded):
        self.sessions.pop(str(self._body(rec).get("session", "")), None)
        return _json(200, {"ok": True})

    def _session_of(self, rec: Recorded, from_body: bool) -> str | None:
        session = str(self._body(rec).get("session", "")) if from_body else (rec.header("X-Session") or "")
        return self.sessions.get(session)

    def _files_mine(self, rec: Recorded):
        email = self._session_of(rec, True) or self._session_of(rec, False)
        if email is None:
            return _json(401, {"detail": "not signed in"})
        mine = [{"id": i, "name": n, "size": len(d)} for i, (n, d, o) in sorted(self.files.items()) if o == email]
        return _json(200, {"files": mine})

    def _files_upload(self, rec: Recorded):
        ctype = rec.header("Content-Type") or ""
        if not ctype.startswith("multipart/form-data; boundary="):
            return _json(400, {"detail": "not a form"})
        boundary = ctype.split("boundary=", 1)[1].encode()
        fields: dict[str, tuple[str | None, bytes]] = {}
        for part in rec.body.split(b"--" + boundary)[1:-1]:
            head, _, data = part[2:].partition(b"\r\n\r\n")
            disp = head.split(b"\r\n")[0].decode("utf-8", "replace")
            name = disp.split('name="', 1)[1].split('"', 1)[0] if 'name="' in disp else ""
            fname = disp.split('filename="', 1)[1].rsplit('"', 1)[0] if 'filename="' in disp else None
            fields[name] = (fname, data[:-2])
        email = self.sessions.get(fields.get("session", (None, b""))[1].decode("utf-8", "replace"))
        if email is None:
            return _json(401, {"detail": "not signed in"})
        if "upload" not in fields:
            return _json(400, {"detail": "no file"})
        new_id = max(self.files, default=0) + 1
        self.files[new_id] = (fields["upload"][0] or "", fields["upload"][1], email)
        return _json(200, {"ok": True, "file_id": new_id})

    def _files_download(self, rec: Recorded):
        email = self._session_of(rec, False)
        if email is None:
            return _json(401, {"detail": "not signed in"})
        try:
            item = self.files[int(rec.query.get("file_id", [""])[0])]
        except (ValueError, KeyError):
            return _json(404, {"detail": "no such file"})
        return 200, item[1], "application/octet-stream"

    def _admin(self, rec: Recorded):
        """Any admin route: answers who the session header names, and echoes the header and body."""
        session = rec.header("X-Session") or ""
        email = self.sessions.get(session)
        if email is None:
            return _json(401, {"detail": "not signed in"})
        return _json(200, {"route": rec.path, "method": rec.method, "session": session, "email": email,
                           "body": rec.body.decode("utf-8", "replace")})

    def offer(self, version: str, package: bytes, sha256: str | None = None, **fields) -> None:
        """The check-in offers `version`, served as `package`, with its SHA-256 (or the one given)."""
        self.packages[version] = package
        self.hello_answer = dict(self.hello_answer, latest_version=version,
                                 update_sha256=sha256_hex(package) if sha256 is None else sha256, **fields)

    def _package(self, rec: Recorded):
        if not self._bearer_ok(rec) and self._session_of(rec, False) is None:
            return _json(401, {"detail": "not signed in"})
        version = rec.query.get("version", [""])[0]
        if version not in self.packages:
            return _json(404, {"detail": "no such build"})
        return 200, self.packages[version], "application/zip"
