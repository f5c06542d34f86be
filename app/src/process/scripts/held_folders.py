# Folders held from a root, for the helpers that write on a workspace target:
# each step follows no link, as the native side's writes beneath a root do.
import errno
import os

FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | getattr(os, "O_CLOEXEC", 0)


def held_folder(root, folder, make=False):
    # The folder (a real path beneath the real root) opened a segment at a
    # time from the root, following no link: a folder swapped for a link after
    # the paths were resolved fails here (the system's text) instead of leading
    # out of the root. With `make`, missing folders are made on the way. The
    # caller closes the descriptor.
    relative = os.path.relpath(folder, root)
    if relative == ".." or relative.startswith("../") or os.path.isabs(relative):
        raise OSError(errno.EINVAL, "Requested path is outside the workspace root.")
    fd = os.open(root, FOLDER_FLAGS & ~os.O_NOFOLLOW)
    try:
        for segment in [] if relative == "." else relative.split("/"):
            try:
                below = os.open(segment, FOLDER_FLAGS, dir_fd=fd)
            except FileNotFoundError:
                if not make:
                    raise
                try:
                    os.mkdir(segment, dir_fd=fd)
                except FileExistsError:
                    pass
                below = os.open(segment, FOLDER_FLAGS, dir_fd=fd)
            os.close(fd)
            fd = below
    except BaseException:
        os.close(fd)
        raise
    return fd


def error_text(error):
    return error.strerror or str(error)

