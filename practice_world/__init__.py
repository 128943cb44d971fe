"""The practice world: a stand-in for the in-game agent `vexor` and the game behind it.

It speaks the agent protocol over loopback TCP exactly as the real agent does, answers
every agent command from a small world model, and has switches for the faults the
system must ride out. See README.md.
"""

from . import protocol
from .api import Endpoint, World, start_world
from .areas import Context, Fail, Refuse, command, hook
from .faults import Faults
from .protocol import AGENT_VERSION, DEFAULT_HOST, DEFAULT_PORT
from .world import (KIND_CHEST, KIND_MONSTER, KIND_OTHER, TILE, Entity, Focus, GameState,
                    Greeting, KeyEvent, Player, Request)

__all__ = [
    "AGENT_VERSION", "DEFAULT_HOST", "DEFAULT_PORT", "KIND_CHEST", "KIND_MONSTER",
    "KIND_OTHER", "TILE", "Context", "Endpoint", "Entity", "Fail", "Faults", "Focus",
    "GameState", "Greeting", "KeyEvent", "Player", "Refuse", "Request", "World", "command",
    "hook", "protocol", "start_world",
]
