"""Keys, walking directions, typed text and keyboard focus."""

from __future__ import annotations

from .. import protocol
from ..world import KeyEvent, awt_to_win32, modifier_vk
from ..areas import Fail, Refuse, command, flag_arg, int_arg
from . import keys


def _deliver(ctx, ev: KeyEvent) -> None:
    s = ctx.state
    s.keys.append(ev)
    if not ev.taken:
        return
    mod = modifier_vk(ev.vk)
    if mod is not None:
        if ev.down:
            s.held_modifiers.add(mod)
        else:
            s.held_modifiers.discard(mod)
    keys.fire_key(ctx, ev)


@command("key", nargs=4)
def key(ctx, args):
    """The client's own key handler: Windows code, down, scan code, extended."""
    ctx.need_window()
    vk = int_arg(args, 0, "vk")
    down = flag_arg(args, 1, "down")
    scan = int_arg(args, 2, "scan")
    ext = flag_arg(args, 3, "extended")
    s = ctx.state
    taken = s.handler_takes and vk not in s.handler_passes
    _deliver(ctx, KeyEvent("key", vk, vk, down, scan, ext, taken=taken))
    return f"taken={'1' if taken else '0'} vk={vk} down={'1' if down else '0'}"


@command("sendkey", nargs=4)
def sendkey(ctx, args):
    """An injected key event: code, down, strategy, force focus.

    "focusowner" carries the Windows code, every other strategy the AWT code.
    """
    ctx.need_window()
    code = int_arg(args, 0, "code")
    down = flag_arg(args, 1, "down")
    strategy = args[2]
    force = flag_arg(args, 3, "force focus")
    vk = code if strategy == "focusowner" else awt_to_win32(code)
    _deliver(ctx, KeyEvent("sendkey", code, vk, down, strategy=strategy, force_focus=force))
    return f"sent {strategy}"


@command("sendtext", nargs=2)
def sendtext(ctx, args):
    ctx.need_window()
    text = args[0]
    force = flag_arg(args, 1, "force focus")
    s = ctx.state
    if s.focus is None and not force:
        raise Refuse(protocol.NOFOCUS)
    s.typed.append(text)
    if s.focus is not None and s.focus.text is not None:
        s.focus.text += text
    ctx.fire("text", text)
    return f"OK typed={len(text)}"


@command("submit")
def submit(ctx, args):
    ctx.need_window()
    f = ctx.state.focus
    if f is None or f.text is None:
        return "ERR no text field has the focus"
    line = f.text
    if f.takes_enter:
        ctx.state.submitted.append(line)
        ctx.state.focus = None      # the box closes once its line is sent
        ctx.fire("submit", line)
    return f"OK enter dispatched from {f.component} with the typed newline"


@command("focus")
def focus(ctx, args):
    ctx.need_window()
    f = ctx.state.focus
    return f.describe() if f is not None else "none"


@command("invoke", nargs=2)
def invoke(ctx, args):
    """Only the client's held-modifier map ("e", "toString") is exposed."""
    ctx.need_window()
    if args[0] != "e" or args[1] != "toString":
        raise Fail(f"cannot invoke {args[0]}.{args[1]}")
    held = sorted(ctx.state.held_modifiers)
    return "{" + ", ".join(f"{vk}=true" for vk in held) + "}"


@command("move", nargs=1)
def move(ctx, args):
    bits = int_arg(args, 0, "direction bits")
    if not ctx.state.window or not ctx.state.in_world or not 0 < bits < 16:
        return ""
    if ctx.state.key_owner is not None:     # a screen holds the keys: the character stands
        ctx.fire(ctx.state.key_owner, KeyEvent("move", bits, 0, True))
        return ""
    ctx.state.movement = bits
    ctx.state.moves.append(bits)
    ctx.fire("move", bits)
    return f"moving={bits}"


@command("stopmove")
def stopmove(ctx, args):
    if not ctx.state.window or not ctx.state.in_world:
        return ""
    ctx.state.movement = 0
    ctx.state.moves.append(0)
    ctx.fire("move", 0)
    return "stopped"

