"""Fault switches of the practice agent.

A switch that names channel kinds or command words takes True (all), False/None (none),
one word, or a collection of words; "*" in a collection means all. The per-command maps
take "*" as a key for every command. The server reads the switches at the moment it
needs them, so a test may flip them while the agent runs.
"""

from __future__ import annotations

from dataclasses import dataclass, field, fields


def hits(switch, key: str) -> bool:
    if switch is True:
        return True
    if not switch:
        return False
    if isinstance(switch, str):
        return switch in (key, "*")
    return key in switch or "*" in switch


def lookup(mapping: dict, key: str):
    if not mapping:
        return None
    if key in mapping:
        return mapping[key]
    return mapping.get("*")


@dataclass
class Faults:
    # Greetings: "rpc", "events" or both.
    refuse_greeting: object = False       # answer `refusal_line` and hang up
    refusal_line: str = "NOPE"
    withhold_ready: object = False        # read the greeting, never answer, keep the line open
    drop_push_after_ready: bool = False   # close each push connection right after READY
    ready_delay: dict = field(default_factory=dict)  # greeting kind -> game seconds before READY (a slow agent)
    # Requests: command words.
    silent: object = False                # read the request, never answer
    hang_up: object = False               # close the connection when the request arrives
    lacking: object = False               # answer as an older agent without the command
    refuse: dict = field(default_factory=dict)    # word -> payload of an OK reply ("BUSY", ...)
    fail: dict = field(default_factory=dict)      # word -> detail of an ERR reply
    delay: dict = field(default_factory=dict)     # word -> game seconds before the reply
    preamble: dict = field(default_factory=dict)  # word -> raw lines written before the reply

    def clear(self) -> None:
        fresh = Faults()
        for f in fields(self):
            setattr(self, f.name, getattr(fresh, f.name))
