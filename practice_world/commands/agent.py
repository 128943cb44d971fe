"""The agent's own commands: liveness, speech tap, self-report, window activation."""

from __future__ import annotations

from ..areas import command, flag_arg


@command("ping")
def ping(ctx, args):
    return "pong"


@command("speechstats")
def speechstats(ctx, args):
    s = ctx.state
    return (f"bound=nvdaControllerClient wrapped=1 heard={s.speech_heard} "
            f"muted={'true' if s.muted else 'false'}")


@command("speechrescan")
def speechrescan(ctx, args):
    return "rescanned bound=nvdaControllerClient wrapped=1"


@command("mute", nargs=1)
def mute(ctx, args):
    # The tap keeps pushing every line; only the screen reader stops hearing the game.
    if not ctx.state.window:
        return ""
    ctx.state.muted = flag_arg(args, 0, "mute")
    return f"muted={'true' if ctx.state.muted else 'false'}"


@command("activate")
def activate(ctx, args):
    ctx.need_window()
    ctx.state.activations += 1
    return "activated"


@command("discover")
def discover(ctx, args):
    s, p = ctx.state, ctx.state.player
    lines = [
        f"vexor {ctx.world.version}",
        f"window={'found' if s.window else 'none'}",
        f"player={'%s id=%s' % (p.name, p.id) if s.in_world else 'none'}",
        f"map={s.map_id} {s.map_name}",
        f"entities={len(s.entities)}",
        "speech=nvdaControllerClient wrapped=1",
        "keys=handler,dispatch,focusowner",
        f"focus={s.focus.describe() if s.focus else 'none'}",
    ]
    return "\n".join(lines)

