"""A small farm script: imports corvel and shows where it runs and what it loaded.

Run it from anywhere; corvel finds its root folder (the folder above this script, which holds
config.ini), or set CORVEL_ROOT.
"""

import corvel
from corvel import config


def main() -> None:
    print(f"corvel {corvel._version.BOT_VERSION}")
    print(f"root folder: {corvel._root.BOT_ROOT}")
    settings = config.load()
    print(f"settings loaded: {len(settings)}")
    for key, value in settings.items():
        print(f"  {key} = {value}")
    print(f"agent at {config.get('agent_host', '127.0.0.1')}:{config.get_int('agent_port', 48930)}")
    if config.get_bool("public_farm_stop", True):
        print(f"stops after {config.get_hours('farm_stop_after_hours', 0.0):g} h of farming")
    print(f"never attacks: {', '.join(config.get_list('ignore_mob'))}")


if __name__ == "__main__":
    main()
