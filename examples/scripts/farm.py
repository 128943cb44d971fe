"""A small farm script: brings a run up against the game (or the practice world), waits a moment
through the abort-aware wait, and brings the run down again.

Run it from anywhere; corvel finds its root folder (the folder above this script, which holds
config.ini), or set CORVEL_ROOT. `./run.sh` starts the practice world first and stops it after.
"""

import sys

import corvel
from corvel import *  # noqa: F403  (the script API)
from corvel import config


def main() -> None:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 2.0
    print(f"corvel {corvel._version.BOT_VERSION}")
    print(f"root folder: {corvel._root.BOT_ROOT}")
    start()  # noqa: F405
    print(f"agent at {config.get('agent_host', '127.0.0.1')}:{config.get_int('agent_port', 48930)}")
    print(f"character in the world: {corvel.world_is_loaded()}")
    print(f"never attacks: {', '.join(config.get_list('ignore_mob'))}")
    try:
        timewait(seconds)  # noqa: F405
    finally:
        stop()  # noqa: F405
    print("run stopped")


if __name__ == "__main__":
    main()
