"""The drought relocation route as scripts reach it: tiles from Python numbers, the recorder's exits."""

from __future__ import annotations


def test_pinned_points_and_the_exit_recorder(bot_root, run_py):
    r = run_py.ok(
        """
        from corvel import patrol, wall_recorder

        # Pinned numbers are cut toward zero, as int() does, and walked from the nearest.
        print(patrol._relocate_route("reed marsh", (12, 11), 0, 200, 0, 200, 45, None,
                                     [(50.9, 50.2), (10.7, 10.2), [30, 30]]))

        class Recorder:
            def __init__(self, answer):
                self.answer, self.asked = answer, []
            def exits_for(self, region):
                self.asked.append(region)
                if isinstance(self.answer, Exception):
                    raise self.answer
                return self.answer

        row = ("reed marsh", (10, 0), 0, 20, 0, 0, 45)
        rec = Recorder({(20, 0)})
        print(patrol._relocate_route(*row, rec), rec.asked)
        print(patrol._relocate_route(*row, Recorder(KeyError("no map"))))
        print(patrol._relocate_route(*row, Recorder(None)))
        print(patrol._relocate_route(*row, wall_recorder))
        try:
            patrol._relocate_route(*row, None, [(1, 2, 3)])
        except TypeError as e:
            print("TypeError")
        """,
        root=bot_root,
    )
    # A failing recorder is reported once, before the call returns its route (so never inside the
    # script's next print), and only switches the exit rule off.
    assert r.stdout.splitlines() == [
        "[(10, 10), (30, 30), (50, 50)]",
        "[(0, 0)] ['reed marsh']",
        '[patrol]  learned exits for a relocation route failed: RuntimeError("KeyError: \'no map\'")',
        "[(0, 0), (20, 0)]",
        "[(0, 0), (20, 0)]",
        "[(0, 0), (20, 0)]",
        "TypeError",
    ]
