# Moves one item (a link itself, not what it points to) into .quarrow-trash
# under the workspace, named by the time in milliseconds and its own name. The
# item's folder and the trash are held from the root, so a folder swapped for a
# link on the way moves nothing from outside it.
import errno
import shutil
import time


def main():
    root, target = item_target(False)
    if target == root:
        fail(OUTSIDE)
    if not os.path.exists(target):
        fail("Target does not exist.")
    if contained(target, os.path.join(root, ".quarrow-trash")):
        fail("Failed to move to trash: Cannot move a directory into itself.")
    name = os.path.basename(target.rstrip("/")) or "item"
    kept = "%d-%s" % (int(time.time() * 1000), name)
    try:
        folder = held_folder(root, os.path.dirname(target))
        try:
            trash = held_folder(root, os.path.join(root, ".quarrow-trash"), make=True)
            try:
                try:
                    os.rename(name, kept, src_dir_fd=folder, dst_dir_fd=trash)
                except OSError as e:
                    if e.errno != errno.EXDEV:
                        raise
                    # Another file system below the root: copied and removed, still
                    # through the held folders where the host has /proc.
                    if not os.path.isdir("/proc/self/fd"):
                        raise
                    shutil.move("/proc/self/fd/%d/%s" % (folder, name), "/proc/self/fd/%d/%s" % (trash, kept))
            finally:
                os.close(trash)
        finally:
            os.close(folder)
    except OSError as e:
        fail("Failed to move to trash: " + error_text(e))
    print("{}")


main()
