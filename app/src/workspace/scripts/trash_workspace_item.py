# Moves one item (a link itself, not what it points to) into .quarrow-trash
# under the workspace, named by the time in milliseconds and its own name.
import shutil
import time


def main():
    root, target = item_target(False)
    if target == root:
        fail(OUTSIDE)
    if not os.path.exists(target):
        fail("Target does not exist.")
    trash = os.path.join(root, ".quarrow-trash")
    os.makedirs(trash, exist_ok=True)
    name = os.path.basename(target.rstrip("/")) or "item"
    shutil.move(target, os.path.join(trash, "%d-%s" % (int(time.time() * 1000), name)))
    print("{}")


main()
