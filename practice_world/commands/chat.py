"""The game's chat and its pop-up windows.

- Delete moves the chat to its next channel ("Private chat", "Public chat", "Team chat", round
  again) and the game speaks the channel's bare name. Shift+End picks the most recent private-chat
  user as the recipient, Shift+Home the public audience.
- Backslash opens the chat box, which then holds the keyboard focus (the agent's focus query
  answers "ChatField text=<text>"); a paste fills it; the agent's submit or an Enter sends the line,
  recorded with its channel and recipient, and closes the box; Escape closes it unsent. While the
  box is open the client's key handler passes the typing keys on, so they reach the box.
- Switches: `refuse_next` refuses that many sends, and `min_gap` refuses a send less than that many
  seconds after the last one sent, with the game's "Message sent too fast, please wait" (the box
  stays open with its line); `stuck` makes a box that Escape does not close and whose Enter leaves
  the line in it.
- Private messages arrive as "Private chat <Sender> says: <text>" (`whisper`).
- Pop-ups (`popup`): "battle report", "setting menu", "gang announcement", "announcement", "Do you
  want to accept it", "Accept to be friends", each a panel that Escape closes; `invite` opens "<name>
  invites you to join their team", which Enter accepts (`joined`).

    from practice_world.commands import chat
    chat.whisper(world, "Ann", "hello")
    chat.area(world.state).sent           # [(channel, recipient or None, text), ...]
    chat.popup(world, "battle report")
    chat.invite(world, "Ann")
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .. import clock
from ..areas import area_state, configure_area, hook
from ..world import Focus
from . import keys

CHANNELS = ("Private chat", "Public chat", "Team chat")
THROTTLE_LINE = "Message sent too fast, please wait"
POPUP_PREFIX = "popup: "
INVITE_PREFIX = "invitation: "
VK_DELETE, VK_END, VK_HOME, VK_BACKSLASH, VK_ENTER, VK_ESC = 46, 35, 36, 220, 13, 27


@dataclass
class ChatArea:
    channel: int = 1                                 # index into CHANNELS
    last_private: str | None = None                  # the most recent private-chat user
    recipient: str | None = None                     # who Shift+End picked
    sent: list[tuple[str, str | None, str]] = field(default_factory=list)
    refused: list[str] = field(default_factory=list)
    refuse_next: int = 0
    min_gap: float = 0.0
    stuck: bool = False
    joined: list[str] = field(default_factory=list)  # inviters whose invitation was accepted
    last_sent_at: float = 0.0
    box: Focus | None = None                         # the open chat box
    fields: list[Focus] = field(default_factory=list)  # every text field of the game's own (chat, team name)
    saved_passes: set[int] | None = None


def area(state) -> ChatArea:
    return area_state(state, "chat", ChatArea)


def configure(world, **fields) -> None:
    configure_area(world, area, "chat", fields)


def whisper(world, sender: str, text: str) -> None:
    with world.lock:
        area(world.state).last_private = sender
    world.push_speech(f"Private chat {sender} says: {text}")


def popup(world, line: str) -> None:
    with world.lock:
        keys.area(world.state).panels.append(POPUP_PREFIX + line)
    world.push_speech(line)


def invite(world, name: str) -> None:
    with world.lock:
        keys.area(world.state).panels.append(INVITE_PREFIX + name)
    world.push_speech(f"{name} invites you to join their team")


def open_field(state, component: str, takes_enter: bool = True) -> Focus:
    """A text field of the game takes the focus; the key handler passes the typing keys meanwhile."""
    a = area(state)
    f = Focus(component=component, text="", takes_enter=takes_enter)
    state.focus = f
    a.fields.append(f)
    if a.saved_passes is None:
        a.saved_passes = set(state.handler_passes)
    state.handler_passes = set(state.handler_passes) | keys.TYPING_VKS
    return f


def _settle(state) -> None:
    """A field that lost the focus is gone: the key handler takes every key again."""
    a = area(state)
    a.fields = [f for f in a.fields if f is state.focus]
    if a.box is not None and a.box is not state.focus:
        a.box = None
    if not a.fields and a.saved_passes is not None:
        state.handler_passes, a.saved_passes = a.saved_passes, None


def _own_field(state) -> Focus | None:
    f = state.focus
    return f if f is not None and any(f is g for g in area(state).fields) else None


@hook("key")
def chat_key(ctx, ev) -> None:
    s, a = ctx.state, area(ctx.state)
    if not ev.down or not ev.taken or ev.strategy == "focusowner":
        return
    mods = s.held_modifiers
    if ev.vk == VK_ESC and a.stuck and a.box is not None and s.focus is None:
        s.focus = a.box                      # the box that will not close
        return
    if ev.vk == VK_ENTER and _own_field(s) is not None:
        keys.submit_focus(ctx)
        _settle(s)
        return
    _settle(s)
    if not keys.reaches_panels(ctx, ev):
        return
    if ev.vk == VK_DELETE and not keys.area(s).panels:
        a.channel = (a.channel + 1) % len(CHANNELS)
        ctx.speak(CHANNELS[a.channel])
    elif ev.vk == VK_END and mods & keys.SHIFT_VKS:
        a.recipient = a.last_private
    elif ev.vk == VK_HOME and mods & keys.SHIFT_VKS:
        a.recipient = None
    elif ev.vk == VK_BACKSLASH and not mods & keys.SHIFT_VKS and not keys.area(s).panels:
        a.box = open_field(s, "ChatField", takes_enter=not a.stuck)
    elif ev.vk == VK_ENTER and not mods & keys.CTRL_VKS:
        top = keys.top_panel(s)
        if top is not None and top.startswith(INVITE_PREFIX):
            keys.area(s).panels.pop()
            a.joined.append(top[len(INVITE_PREFIX):])


@hook("submit")
def chat_line(ctx, line: str) -> None:
    s, a = ctx.state, area(ctx.state)
    box = a.box
    if box is None or s.focus is box:
        return
    now = clock.now()
    if a.refuse_next > 0 or (a.min_gap > 0 and now - a.last_sent_at < a.min_gap):
        a.refuse_next = max(0, a.refuse_next - 1)
        a.refused.append(line)
        s.focus = box                        # the line stays in the open box
        ctx.speak(THROTTLE_LINE)
        return
    channel = CHANNELS[a.channel]
    a.sent.append((channel, a.recipient if channel == "Private chat" else None, line))
    a.last_sent_at = now
    _settle(s)
