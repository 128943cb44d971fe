"""The local TLS web service for the server-client tests.

Certificates are made at test time with the `openssl` command: a test CA and, signed by it, a
server certificate for localhost and 127.0.0.1 (the identity the client pins), one for another host
and one with another key; beside them a second CA that the client never trusts, with a localhost
certificate of its own. No key is kept in the repository.

    def test_x(webservice, cloud_root, run_py):
        webservice.hello_answer = {"token": "t", "message": ""}
        r = run_py.ok("import corvel; print(corvel.cloud.hello(1))", root=cloud_root)
"""

from __future__ import annotations

import base64
import hashlib
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

from practice_world.webservice import WebService


@dataclass
class Certs:
    ca: Path  # the test CA the client is told to trust
    pin: str  # "sha256//<base64>" of the good identity's public key
    identities: dict  # name -> (cert, key)


def _openssl(*args: str, cwd: Path) -> bytes:
    return subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True).stdout


def _make_ca(folder: Path, name: str) -> None:
    _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "2", "-subj", f"/CN={name}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)


def _make_leaf(folder: Path, name: str, ca: str, san: str) -> tuple[Path, Path]:
    _openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={name}", cwd=folder)
    (folder / f"{name}.ext").write_text(
        f"subjectAltName={san}\nbasicConstraints=critical,CA:FALSE\n"
        "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n")
    _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
             "-CAcreateserial", "-out", f"{name}.pem", "-days", "2", "-extfile", f"{name}.ext", cwd=folder)
    return folder / f"{name}.pem", folder / f"{name}.key"


def _pin_of(folder: Path, key: Path) -> str:
    der = _openssl("pkey", "-in", str(key), "-pubout", "-outform", "DER", cwd=folder)
    return "sha256//" + base64.b64encode(hashlib.sha256(der).digest()).decode()


@pytest.fixture(scope="session")
def certs(tmp_path_factory) -> Certs:
    folder = tmp_path_factory.mktemp("certs")
    _make_ca(folder, "test-ca")
    _make_ca(folder, "stranger-ca")
    ids = {
        "good": _make_leaf(folder, "good", "test-ca", "DNS:localhost,IP:127.0.0.1"),
        "other_host": _make_leaf(folder, "other-host", "test-ca", "DNS:other.example"),
        "other_key": _make_leaf(folder, "other-key", "test-ca", "DNS:localhost,IP:127.0.0.1"),
        "untrusted": _make_leaf(folder, "untrusted", "stranger-ca", "DNS:localhost,IP:127.0.0.1"),
    }
    return Certs(ca=folder / "test-ca.pem", pin=_pin_of(folder, ids["good"][1]), identities=ids)


@pytest.fixture(scope="module")
def _service(certs):
    svc = WebService()
    for name, (cert, key) in certs.identities.items():
        svc.add_identity(name, str(cert), str(key))
    svc.start()
    yield svc
    svc.stop()


@pytest.fixture
def webservice(_service):
    """The started service, its records, modes and store emptied, showing the good identity."""
    _service.reset()
    _service.use_identity("good")
    _service.hello_answer = {"token": "tok-1", "message": ""}
    _service.maps.clear()
    _service.manifest_extra = []
    _service.manifest_override = None
    _service.bundle = None
    _service.report_answer = {"ok": True, "id": 1}
    _service.accounts.clear()
    _service.sessions.clear()
    _service.files.clear()
    _service.packages.clear()
    return _service


def cloud_config(url: str, certs: Certs, pin: str | None = None, extra: str = "") -> str:
    """A config.ini that points the client at the service, trusting the test CA and pinning."""
    return (
        "[agent]\nagent_host = 127.0.0.1\nagent_port = 1\n\n[general]\nlog_level = normal\n\n"
        f"[cloud]\ncloud_url = {url}\ncloud_ca_file = {certs.ca}\n"
        f"cloud_pin = {certs.pin if pin is None else pin}\n{extra}"
    )


@pytest.fixture
def cloud_root(tmp_path_factory, webservice, certs) -> Path:
    """A root folder whose settings reach the service (with three trailing "/" on the address)."""
    root = tmp_path_factory.mktemp("cloud-root")
    (root / "scripts").mkdir()
    (root / "config.ini").write_text(cloud_config(f"https://localhost:{webservice.port}///", certs))
    return root
