"""The faults a long farm (bench_farm.py) is put through on the game's clock, and what followed each.

- Real programs (`RealPrograms`): the world in real-process mode (practice_world/processes.py), the
  stand-in client orrin.exe and reader nvda.exe copied into folders of the run and started as the user
  starts them, with the settings that let the engine bring them back (auto_restart, game_exe,
  nvda_restart_enabled).
- `Faults` injects, each at its game minute counted from the first window: "game" (the client killed
  with SIGKILL, as a crash), "reader" (the reader killed alike), "renamed row" (the respawn menu's city
  row renamed, death.rename_row, then a death: a respawn the engine cannot make take), and, with
  `die_in_city`, one death in the city while a panel of the errands is open (an NPC's menu, the
  storehouse's list, a counter); "agent 45" and "agent 180" (the game's agent refuses its lines for
  that many game seconds while the client runs, outage.agent_away, and the farm's monsters go on
  hitting the character), "desktop" (the desktop and the agent both answer nothing for
  DESKTOP_OUTAGE game seconds, as a busy or waking computer does) and "disk" (the run's root folder
  stands on a small disk of its own, `SmallDisk`, which a filler file fills to the last byte for
  DISK_FULL game seconds: every write of the engine's logs and learned files fails meanwhile). A fault waits for what it needs: a
  client or a reader running, the character alive on the farm in the world (the renamed row: its
  cause is then that row alone), no outage of the bench's still running.

Per fault: when it was injected, the first line that reached the reader after it (and when), and when
the farm came back: the first kill of a spawn-point monster after it (a killed client: after its
relaunch stood in the world again; an outage: after it ended). At the end: the keys still down (the
game's bindings, the desktop's keys, the real keystrokes), the longest a real keystroke was held down
at the operating system, the lines the reader refused and was never given again (lost), and the last
lines spoken.
"""

from __future__ import annotations

import json
import os
import re
import signal
import subprocess
import threading
import time
from pathlib import Path

from practice_world import clock, outage
from practice_world import processes as pp
from practice_world import run_control as rc
from practice_world.commands import death, keys, login, spawns

RENAMED_ROW = "Return to the City"
STILL_DEAD = "The respawn did not take; the character is still dead."
CITY_KILLER = "Plague Rat"
CHARACTER = "Ranger01"   # examples/config.ini's char_name: the character list's first row, so a login finds it
SETTLED = 30.0   # game seconds alive on the farm in the world before the renamed row's death: its only cause
POLL = 0.02   # real seconds between the watcher's looks
DESKTOP_OUTAGE = 4.0   # game seconds the desktop and the agent answer nothing in a "desktop" fault
DISK_FULL = 60.0   # game seconds the root folder's disk has no free byte in a "disk" fault
DISK_MB = 64       # the root folder's own disk: the example's data and an hour's logs fit many times over
AGENT_KINDS = ("agent 45", "agent 180")
OUTAGE_KINDS = AGENT_KINDS + ("desktop",)
TIMED_KINDS = OUTAGE_KINDS + ("disk",)   # faults that end by themselves after a while
CYCLE = ("game", "reader", "agent 45", "agent 180", "desktop", "disk")   # --fault-every's kinds, in turn
LOST_LOG_LINES = "line(s) of this session log were lost"   # the session log's note after a failed write
LEARNED_JSON = (".learn.json", ".hotspots.json", ".spawns.json")
LOG_LINE = re.compile(r"^\d\d:\d\d:\d\d\.\d{3}  \[")   # the root log's line: its time, then its tag


def alive(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except OSError:
        return False


def wait_for(test, seconds: float) -> bool:
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.02)
    return test()


class RealPrograms:
    """The stand-in client and reader as real programs of this machine, tied to the world's desktop."""

    def __init__(self, w, host: str, port: int, folder: str):
        self.w = w
        pp.real_mode(w)
        self.orrin, _ = pp.copy_standins(Path(folder) / "Vellmark")
        _, self.nvda = pp.copy_standins(Path(folder) / "NVDA")
        self.env = dict(os.environ, CORVEL_PRACTICE_DESKTOP=f"{host}:{port}")
        self.mine: list[subprocess.Popen] = []

    def settings(self) -> list[str]:
        return ["auto_restart = true", f"game_exe = {self.orrin}", "nvda_restart_enabled = true"]

    def _spawn(self, exe: Path, cpu: int) -> subprocess.Popen:
        p = subprocess.Popen(["taskset", "-c", str(cpu), str(exe)], env=self.env, cwd=exe.parent,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.mine.append(p)
        return p

    def start(self, cpu: int) -> None:
        """The reader, then the client; the character in the world where the world put it."""
        reader = self._spawn(self.nvda, cpu)
        if not wait_for(lambda: pp.reader_pid(self.w) != 0, 10.0):
            raise SystemExit("the stand-in reader did not register with the world")
        login.configure(self.w, characters=[(CHARACTER, 45, "2026-01-02"), ("Bramble", 12, "2025-11-30")])
        self._spawn(self.orrin, cpu)
        if not wait_for(lambda: pp.game_pid(self.w) != 0, 10.0):
            raise SystemExit("the stand-in client did not show the game's window")
        rc.enter_world(self.w)
        self.first_reader = reader.pid

    def kill(self, pid: int) -> None:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            return
        for p in self.mine:          # one of ours: reaped at once, so no zombie stands for a live program
            if p.pid == pid:
                p.wait(5)

    def close(self) -> None:
        a = pp.area(self.w)
        for pid in [pid for pid, _, _ in a.launches] + [pid for pid, _ in a.readers]:
            if alive(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        for p in self.mine:
            try:
                p.kill()
            except OSError:
                pass
            p.wait(5)


class SmallDisk:
    """A tmpfs of DISK_MB mounted on `folder` (the run's root) for the run, so that it can be filled
    without touching the machine's own disks. Mounting needs root; without it the disk fault is refused."""

    def __init__(self, folder: str):
        self.folder = folder
        os.makedirs(folder)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={DISK_MB}m", "tmpfs", folder],
                           capture_output=True, text=True)
        if r.returncode != 0:
            os.rmdir(folder)
            raise SystemExit(f"the disk fault mounts a small disk for the run's root and could not: "
                             f"{r.stderr.strip() or r.returncode} (run the bench as root, or leave 'disk' out)")
        self.filler = os.path.join(folder, "filler.bin")

    def fill(self) -> None:
        """Writes the filler until the disk refuses a byte."""
        block = b"\0" * (1 << 20)
        with open(self.filler, "wb", buffering=0) as f:
            for size in (1 << 20, 4096, 1):
                while True:
                    try:
                        f.write(block[:size])
                    except OSError:
                        break

    def free(self) -> None:
        try:
            os.remove(self.filler)
        except FileNotFoundError:
            pass

    def close(self) -> None:
        self.free()
        subprocess.run(["umount", "-l", self.folder], capture_output=True)


def torn_files(root: str) -> list[str]:
    """The learned JSON files under `root` that do not parse: a write the full disk cut short."""
    bad = []
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(LEARNED_JSON):
                path = os.path.join(folder, name)
                try:
                    with open(path, encoding="utf-8") as f:
                        json.load(f)
                except (OSError, ValueError):
                    bad.append(os.path.relpath(path, root))
    return sorted(bad)


def torn_log_lines(path: str) -> list[str]:
    """Lines of the root log that do not begin with their time and tag: an append the disk cut short."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f if not LOG_LINE.match(line)]
    except FileNotFoundError:
        return []


def session_logs(root: str) -> list[str]:
    out = []
    for folder, _, names in os.walk(os.path.join(root, "logs")):
        out += [os.path.join(folder, n) for n in names if n.endswith(".log") and not n.endswith(".speech.log")]
    return sorted(out)


class Faults:
    """Injects the plan's faults and follows what the run did after each (module docstring)."""

    def __init__(self, w, farm_map: int, game0: float, plan, programs: RealPrograms | None, die_in_city: bool,
                 disk: SmallDisk | None = None):
        self.w, self.farm_map, self.game0 = w, farm_map, game0
        self.disk = disk
        self.plan = sorted(plan)                 # [(game minute, kind)]
        self.programs = programs
        self.city_death_pending = die_in_city
        self.said: list[tuple[float, str]] = []  # (game time, text) of every line that reached the reader
        self._seen = 0
        with w.lock:
            self._seen = len(w.desktop.spoken)
        self._seen_at_start = self._seen
        self.events: list[dict] = []
        self._settled_since = None
        self.sent_down: set[int] = set()         # keys a SendInput event holds down
        self.down_since: dict[int, float] = {}   # vk -> game time its SendInput key-down came
        self.longest_down = (0.0, 0)             # (game seconds, vk) of the longest hold at the OS
        with w.lock:
            self._requests0 = len(w.desktop.requests)
        with w.lock:
            w.desktop.input_watchers.append(self._sent)
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    # --- what the world shows -----------------------------------------------------------------

    def _state(self):
        with self.w.lock:
            s = self.w.state
            return {"map": s.map_id, "dead": death.is_dead(s) or s.player.hp <= 0,
                    "world": s.in_world and s.areas.get("screen", "world") == "world",
                    "panels": bool(keys.area(s).panels), "city": death.area(s).city_map,
                    "kills": [t for _, t in spawns.area(s).kills]}

    def _sent(self, vk: int, _scan: int, flags: int) -> None:
        if flags & 4:                 # a Unicode character, no key
            return
        now = clock.now()
        if flags & 2:
            self.sent_down.discard(vk)
            since = self.down_since.pop(vk, None)
            if since is not None and now - since > self.longest_down[0]:
                self.longest_down = (now - since, vk)
        else:
            self.sent_down.add(vk)
            self.down_since.setdefault(vk, now)   # a repeat keeps the hold's start

    def _take_lines(self, now: float) -> None:
        with self.w.lock:
            new = self.w.desktop.spoken[self._seen:]
            self._seen += len(new)
        self.said.extend((now, t) for t in new)

    # --- injecting ----------------------------------------------------------------------------

    def _outage_running(self) -> bool:
        return any(ev.get("ends_at") is not None and ev["relaunched_at"] is None for ev in self.events)

    def _ready(self, kind: str, st: dict) -> bool:
        if self._outage_running():
            return False
        if kind in OUTAGE_KINDS:
            running = self.programs is None or pp.game_pid(self.w) != 0
            return running and st["world"] and not st["dead"]
        if kind == "game":
            return pp.game_pid(self.w) != 0
        if kind == "reader":
            return pp.reader_pid(self.w) != 0
        if kind == "renamed row":
            return self._settled_since is not None and clock.now() - self._settled_since >= SETTLED
        return True

    def _inject(self, kind: str, now: float, planned: float | None) -> None:
        ev = {"kind": kind, "planned": planned, "at": now, "line_from": len(self.said), "first_line": None,
              "first_line_at": None, "pid": 0, "relaunched_at": None, "back_at": None}
        if kind == "game":
            ev["pid"] = pp.game_pid(self.w)
            self.programs.kill(ev["pid"])
        elif kind == "reader":
            ev["pid"] = pp.reader_pid(self.w)
            self.programs.kill(ev["pid"])
        elif kind == "renamed row":
            death.rename_row(self.w, death.CITY_ROW, RENAMED_ROW)
            death.kill(self.w)
        elif kind == "city death":
            death.kill(self.w, CITY_KILLER)
        elif kind in AGENT_KINDS:
            outage.agent_away(self.w)
            ev["ends_at"] = now + float(kind.split()[1])
        elif kind == "desktop":
            outage.agent_away(self.w)
            self.w.desktop.reachable = False
            ev["ends_at"] = now + DESKTOP_OUTAGE
        elif kind == "disk":
            self.disk.fill()
            ev["ends_at"] = now + DISK_FULL
        self.events.append(ev)

    def _end_outages(self, now: float) -> None:
        for ev in self.events:
            if ev.get("ends_at") is None or ev["relaunched_at"] is not None or now < ev["ends_at"]:
                continue
            if ev["kind"] == "disk":
                self.disk.free()
            else:
                if ev["kind"] == "desktop":
                    self.w.desktop.reachable = True
                outage.agent_back(self.w)
            ev["relaunched_at"] = now     # the agent (and the desktop) answer again, or the disk has room

    def _follow(self, now: float, st: dict) -> None:
        for ev in self.events:
            if ev["first_line"] is None and len(self.said) > ev["line_from"]:
                ev["first_line_at"], ev["first_line"] = self.said[ev["line_from"]]
            if ev["kind"] == "game" and ev["relaunched_at"] is None:
                pid = pp.game_pid(self.w)
                if pid not in (0, ev["pid"]) and st["world"]:
                    ev["relaunched_at"] = now
            if ev["kind"] == "reader" and ev["relaunched_at"] is None:
                if pp.reader_pid(self.w) not in (0, ev["pid"]):
                    ev["relaunched_at"] = now
            if ev["back_at"] is None and ev["kind"] != "renamed row":
                since = ev["relaunched_at"] if ev["kind"] == "game" or ev["kind"] in TIMED_KINDS else ev["at"]
                if since is not None:
                    ev["back_at"] = next((t for t in st["kills"] if t > since), None)

    def _run(self) -> None:
        while not self.done.wait(POLL):
            try:
                now = clock.now()
                self._end_outages(now)
                self._take_lines(now)
                st = self._state()
                self._follow(now, st)
                settled = st["map"] == self.farm_map and not st["dead"] and st["world"]
                if not settled:
                    self._settled_since = None
                elif self._settled_since is None:
                    self._settled_since = now
                if self.city_death_pending and st["map"] == st["city"] and st["panels"] and not st["dead"]:
                    self.city_death_pending = False
                    self._inject("city death", now, None)
                if self.plan and now >= self.game0 + 60.0 * self.plan[0][0] and self._ready(self.plan[0][1], st):
                    minute, kind = self.plan.pop(0)
                    self._inject(kind, now, minute)
            except Exception as e:  # noqa: BLE001  (a fault the bench cannot inject is said, not hidden)
                print(f"fault watcher: {type(e).__name__}: {e}", flush=True)
                time.sleep(1.0)

    def stop(self) -> None:
        self.done.set()
        self.thread.join(5)
        now = clock.now()
        for ev in self.events:          # an outage the run's end cut short ends with the bench
            ev["ends_at"] = ev.get("ends_at") and min(ev["ends_at"], now)
        self._end_outages(now)
        self._take_lines(now)
        self._follow(now, self._state())
        for vk, since in self.down_since.items():   # a key still held counts to the end
            if now - since > self.longest_down[0]:
                self.longest_down = (now - since, vk)

    def lost_lines(self) -> list[tuple[float, str]]:
        """(game time, text) of each line the reader refused that no later line of that text reached."""
        with self.w.lock:
            d = self.w.desktop
            asked = [(t, a[0]) for t, (m, a) in zip(d.request_at[self._requests0:], d.requests[self._requests0:])
                     if m == "speak" and a]
            spoken = list(d.spoken[self._seen_at_start:])
        p, refused, reached = 0, [], []
        for t, text in asked:           # the reader speaks in the order it is asked
            if p < len(spoken) and spoken[p] == text:
                p += 1
                reached.append((t, text))
            else:
                refused.append((t, text))
        return [(t, text) for t, text in refused if not any(t2 >= t and s == text for t2, s in reached)]

    # --- the report ---------------------------------------------------------------------------

    def keys_down(self) -> dict:
        with self.w.lock:
            s = self.w.state
            return {"the game's bindings": sorted(keys.area(s).held),
                    "the game's modifiers": sorted(s.held_modifiers | keys.area(s).injected_mods),
                    "SendInput": sorted(self.sent_down)}

    def report(self, script_exit) -> list[tuple[str, bool, str]]:
        """Prints the faults' table and the end's keys and lines; the goals, as (text, met, detail)."""
        def after(t, ev):
            return "-" if t is None else f"{t - ev['at']:.1f}"
        print("| fault | planned (game min) | injected (game min) | first line to the reader after it | "
              "its time (game s after) | relaunch / reader back / room again (s after) | next kill (s after) |")
        print("|---|---|---|---|---|---|---|")
        for ev in self.events:
            planned = "-" if ev["planned"] is None else f"{ev['planned']:g}"
            print(f"| {ev['kind']} | {planned} | {(ev['at'] - self.game0) / 60.0:.2f} | {ev['first_line']!r} | "
                  f"{after(ev['first_line_at'], ev)} | {after(ev['relaunched_at'], ev)} | "
                  f"{after(ev['back_at'], ev)} |")
        for minute, kind in self.plan:
            print(f"| {kind} | {minute:g} | never (the run ended first) | | | | |")
        down = self.keys_down()
        print("keys down at the end: " + "; ".join(f"{k}: {v or 'none'}" for k, v in down.items()))
        held, vk = self.longest_down
        print(f"longest key down at the operating system: {held:.2f} game s" + (f" (vk {vk})" if vk else ""))
        lost = self.lost_lines()
        print(f"lines lost (refused by the reader, never said again): {len(lost)}" +
              ("".join(f"\n  {(t - self.game0) / 60.0:.2f} min: {text!r}" for t, text in lost)))
        print("last lines spoken: " + " | ".join(repr(t) for _, t in self.said[-8:]))
        out = []
        for ev in self.events:
            at = f"at game minute {(ev['at'] - self.game0) / 60.0:.1f}"
            if ev["kind"] == "renamed row":
                lines = [t for _, t in self.said[ev["line_from"]:]]
                # A stop ends the script with the exit exception (exit 1, "Script aborted by user."):
                # clean is the line, then "Bot stopped." as the last word, the script ended by itself.
                clean = (STILL_DEAD in lines and "Bot stopped." in lines[lines.index(STILL_DEAD):]
                         and lines[-1] == "Bot stopped." and script_exit is not None)
                out.append((f"the renamed row's death {at}: says {STILL_DEAD!r} and stops cleanly", clean,
                            f"said: {STILL_DEAD in lines}, then: {lines[lines.index(STILL_DEAD) + 1:] if STILL_DEAD in lines else '-'}, "
                            f"script exit {script_exit}"))
            elif ev["kind"] == "city death":
                continue   # judged as its journey (the away goals)
            else:
                back = ev["back_at"] is not None and (ev["kind"] != "game" or ev["relaunched_at"] is not None)
                what = (f"the {ev['kind']} outage" if ev["kind"] in OUTAGE_KINDS else
                        "the full disk" if ev["kind"] == "disk" else f"the {ev['kind']} kill")
                out.append((f"{what} {at}: the farm came back", back,
                            f"back {after(ev['back_at'], ev)} game s after"))
        missed = [kind for _, kind in self.plan]
        if missed:
            out.append(("every planned fault injected", False, f"not injected: {missed}"))
        if self.city_death_pending:
            out.append(("a death in the city during the errands", False, "no errand panel was ever open in the city"))
        if self.disk is not None and any(ev["kind"] == "disk" for ev in self.events):
            torn = torn_files(self.disk.folder)
            out.append(("no learned file torn by the full disk", not torn, ", ".join(torn) or "every one parses"))
            cut = torn_log_lines(os.path.join(self.disk.folder, "corvel.log"))
            out.append(("no root log line cut short by the full disk", not cut, f"{len(cut)} cut: {cut[:3]}"))
            logs = session_logs(self.disk.folder)   # a session log is the launcher's: a bare script keeps none
            if logs:
                noted = [p for p in logs if LOST_LOG_LINES in Path(p).read_text("utf-8", "replace")]
                out.append(("the session log goes on after the full disk and says what it lost", bool(noted),
                            f"{len(noted)} of {len(logs)} session logs carry the note"))
        held = [v for v in down.values() if v]
        out.append(("no key left down at the end", not held, "; ".join(f"{k}: {v}" for k, v in down.items() if v)))
        out.append(("no line lost", not lost, f"{len(lost)} lost"))
        return out

    def city_death_at(self):
        return next((ev["at"] for ev in self.events if ev["kind"] == "city death"), None)

    def unrecoverable_at(self):
        return next((ev["at"] for ev in self.events if ev["kind"] == "renamed row"), None)


def plan_of(game_kill_every: float | None, reader_kill_at: float | None, renamed_row_at: float | None,
            minutes: float, fault_every: float | None = None, kinds=CYCLE) -> list[tuple[float, str]]:
    """The faults by game minute; `fault_every`: one of `kinds` every so many minutes, in turn."""
    plan = []
    if fault_every:
        m, i = fault_every, 0
        while m < minutes:
            plan.append((m, kinds[i % len(kinds)]))
            m, i = m + fault_every, i + 1
    if game_kill_every:
        m = game_kill_every
        while m < minutes and (renamed_row_at is None or m < renamed_row_at):
            plan.append((m, "game"))
            m += game_kill_every
    if reader_kill_at is not None:
        plan.append((reader_kill_at, "reader"))
    if renamed_row_at is not None:
        plan.append((renamed_row_at, "renamed row"))
    return sorted(plan)
