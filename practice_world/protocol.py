"""Wire forms of the vexor agent protocol, agent side.

Every token on the wire (command word, argument, payload, event kind, version) is
form-encoded: ASCII letters, digits and "_.-~" pass, a space becomes "+", every other
UTF-8 byte becomes "%XX" (upper-case hex). Lines end with one line feed. The helpers
for the client side (`request_line`, `parse_reply`, `parse_event`) are here too, so that
tests can talk to the agent with a raw socket.
"""

from __future__ import annotations

import re
from urllib.parse import quote

DEFAULT_HOST = "127.0.0.1"
DEFAULT_PORT = 48930
AGENT_VERSION = "practice-1.0"

GREETING_RPC = "HELLO rpc"
GREETING_EVENTS = "HELLO events"
KIND_RPC = "rpc"
KIND_EVENTS = "events"
KIND_DESKTOP = "desktop"          # the stand-in platform's channel (desktop.py)
READY = "READY"

STATUS_OK = "OK"
STATUS_ERR = "ERR"

# Payload separators of the record replies (mobsnap, whoami, playerpos, collmap).
RECORD_SEP = "\x01"
FIELD_SEP = "\x02"

# In-band refusals: they travel as the payload of an OK reply.
NOWIN = "NOWIN"
NOPLAYER = "NOPLAYER"
NOHP = "NOHP"
BUSY = "BUSY"
NOFOCUS = "NOFOCUS"
NOMAP = "NOMAP"

_UNRESERVED = frozenset(
    b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-~")
_HEX = frozenset(b"0123456789abcdefABCDEF")
_PLAIN = re.compile(r"[A-Za-z0-9_.~-]*")   # a token that encodes to itself


def text_of(value) -> str:
    """Text form of a value before encoding: flags as "1"/"0", integers in decimal."""
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


def enc(value) -> str:
    # Every request and reply passes here: words and numbers leave as they are, the rest goes
    # through the standard library's quoting (the same unreserved set, upper-case hex).
    text = text_of(value)
    if _PLAIN.fullmatch(text):
        return text
    return quote(text, safe=" ", encoding="utf-8", errors="surrogatepass").replace(" ", "+")


def dec(token: str) -> str:
    # "+" first, then "%XX"; a "%" without two hex digits stays as it is.
    if "%" not in token and token.isascii():
        return token.replace("+", " ")
    data = token.replace("+", " ").encode("utf-8", "surrogatepass")
    out = bytearray()
    i, n = 0, len(data)
    while i < n:
        b = data[i]
        if b == 0x25 and i + 2 < n and data[i + 1] in _HEX and data[i + 2] in _HEX:
            out.append(int(data[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(b)
            i += 1
    return out.decode("utf-8", "replace")


def decode_line(raw: bytes) -> str:
    """Bytes of one received line to text: bad UTF-8 replaced, the line end removed."""
    return raw.decode("utf-8", "replace").rstrip("\r\n")


def fields(text: str) -> list[str]:
    """Split at every single blank, keeping empty fields (an empty argument)."""
    return text.split(" ")


def records(*recs) -> str:
    """Join records (each a sequence of field values) into a U+0001/U+0002 payload."""
    return RECORD_SEP.join(FIELD_SEP.join(text_of(f) for f in rec) for rec in recs)


def split_records(payload: str) -> list[list[str]]:
    return [rec.split(FIELD_SEP) for rec in payload.split(RECORD_SEP)]


# --- agent side -------------------------------------------------------------------

def ready_line(kind: str, version: str = AGENT_VERSION) -> bytes:
    return f"{READY} {kind} {enc(version)}\n".encode("ascii")


def reply_line(req_id: str, status: str, payload=None) -> bytes:
    """One reply; no payload field at all when the payload is empty."""
    parts = [req_id, status]
    if payload is not None and text_of(payload) != "":
        parts.append(enc(payload))
    return (" ".join(parts) + "\n").encode("utf-8", "replace")


def event_line(kind: str, payload) -> bytes:
    return f"EVENT {enc(kind)} {enc(payload)}\n".encode("ascii")


def parse_request(text: str) -> tuple[str, str, list[str]] | None:
    """(id text, command word, arguments) of a request line, None for a blank line.

    The id is echoed as it came; a line with only an id gives the empty command word.
    """
    if not text.strip():
        return None
    f = fields(text)
    method = dec(f[1]) if len(f) > 1 else ""
    return f[0], method, [dec(a) for a in f[2:]]


# --- client side (for tests and tools) ----------------------------------------------

def greeting_line(kind: str) -> bytes:
    return f"HELLO {kind}\n".encode("ascii")


def request_line(req_id: int, method: str, *args) -> bytes:
    return (" ".join([str(req_id), enc(method)] + [enc(a) for a in args]) + "\n").encode("ascii")


def parse_reply(raw: bytes | str) -> tuple[str, str, str | None] | None:
    """(id, status, decoded payload or None) of a reply line; None with fewer than two fields."""
    text = raw.decode("utf-8", "replace") if isinstance(raw, bytes) else raw
    f = fields(text.strip())
    if len(f) < 2:
        return None
    return f[0], f[1], dec(f[2]) if len(f) > 2 else None


def parse_event(raw: bytes | str) -> tuple[str, str] | None:
    """(kind, payload) of an EVENT line, None for any other line."""
    text = raw.decode("utf-8", "replace") if isinstance(raw, bytes) else raw
    f = fields(text.strip())
    if len(f) < 3 or f[0] != "EVENT":
        return None
    return dec(f[1]), dec(f[2])
