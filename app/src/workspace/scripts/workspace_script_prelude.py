# Shared first lines of the workspace scripts (the working directory is the
# workspace), after the helpers every python helper starts with (as_text,
# from_page, held_folder, held_item); for the item scripts, argument 1 is the
# item's path in the page's form, which held_item resolves.
import json
import os
import sys


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def argument(index):
    return sys.argv[index] if len(sys.argv) > index else ""


def workspace_root():
    return os.path.realpath(os.getcwd())


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")


def run(main):
    # A path the helper cannot act on exactly ends it with its reason.
    try:
        main()
    except Refused as e:
        fail(str(e))
