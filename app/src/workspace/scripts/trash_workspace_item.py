# Moves one item (a link itself, not what it points to) into .quarrow-trash
# under the workspace, named by the time in milliseconds and its own name
# (shortened, kept unique, when that is too long for a name). The item's
# folder and the trash are held from the root, so a folder swapped for a link
# on the way moves nothing from outside it. Prints where the item went.
import errno
import shutil
import time

TRASH = HOST_TRASH


def main():
    root = workspace_root()
    with held_item(root, argument(1)) as item:
        # A dangling link counts as missing.
        if item.status(follow=True) is None:
            fail("Target does not exist.")
        if contained(item.place(), os.path.join(root, TRASH)):
            fail("Failed to move to trash: Cannot move a directory into itself.")
        stamp = "%d-" % int(time.time() * 1000)
        try:
            hidden_from_git(root)
            trash = held_folder(root, os.path.join(root, TRASH), make=True)
            try:
                for n in range(1, 10000):
                    kept = stamp + shortened(item.name, 255 - len(stamp), "" if n == 1 else ".%d" % n)
                    if not os.path.lexists("/proc/self/fd/%d/%s" % (trash, kept)):
                        break
                try:
                    os.rename(item.name, kept, src_dir_fd=item.folder, dst_dir_fd=trash)
                except OSError as e:
                    if e.errno != errno.EXDEV:
                        raise
                    # Another file system below the root: copied and removed, still
                    # through the held folders where the host has /proc.
                    if not os.path.isdir("/proc/self/fd"):
                        raise
                    shutil.move(item.reached(), "/proc/self/fd/%d/%s" % (trash, kept))
            finally:
                os.close(trash)
        except OSError as e:
            fail("Failed to move to trash: " + error_text(e))
    answer({"path": "", "trashedTo": as_text(os.path.join(root, TRASH, kept)), "entry": as_text(kept),
            "bin": "workspace", "copy": False, "replaces": None})


run(main)
