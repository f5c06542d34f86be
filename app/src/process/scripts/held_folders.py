# Folders held from a root, for the helpers that act on a workspace target:
# each step follows no link, as the native side's writes beneath a root do;
# and the one resolver of a path a page sends back (held_item), as the native
# side's: the name's bytes kept, nothing trimmed, only separators cleaned.
import errno
import hashlib
import os
import stat

FOLDER_FLAGS = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | getattr(os, "O_CLOEXEC", 0)
OUTSIDE = "Requested path is outside the workspace root."
NOT_A_FOLDER = "路径以“/”结尾，指的是文件夹，但这里的同名项目不是文件夹。"
FOLDER_FOR_FILE = "路径以“/”结尾，指的是文件夹，不能当作文件读写。"


class Refused(Exception):
    # A path the helper cannot act on exactly; its text is the command's error.
    pass


def held_folder(root, folder, make=False):
    # The folder (a real path beneath the real root) opened a segment at a
    # time from the root, following no link: a folder swapped for a link after
    # the paths were resolved fails here (the system's text) instead of leading
    # out of the root. With `make`, missing folders are made on the way. The
    # caller closes the descriptor.
    relative = os.path.relpath(folder, root)
    if relative == ".." or relative.startswith("../") or os.path.isabs(relative):
        raise OSError(errno.EINVAL, OUTSIDE)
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


def contained(root, path):
    try:
        return os.path.commonpath([root, path]) == root
    except ValueError:
        return False


class HeldItem:
    # An item as a page's path names it: its folder held from the root (the
    # folder the checks resolved, never looked up by name again) and its name.
    def __init__(self, root, folder_path, folder, name, names_folder):
        self.root = root
        self.folder_path = folder_path
        self.folder = folder
        self.name = name
        self.names_folder = names_folder

    def place(self):
        return os.path.join(self.folder_path, self.name)

    def reached(self):
        # The item through its held folder, for calls that take a path.
        if os.path.isdir("/proc/self/fd"):
            return "/proc/self/fd/%d/%s" % (self.folder, self.name)
        return self.place()

    def status(self, follow=False):
        try:
            return os.stat(self.name, dir_fd=self.folder, follow_symlinks=follow)
        except OSError:
            return None

    def close(self):
        if self.folder >= 0:
            os.close(self.folder)
            self.folder = -1

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def lexical_join(root, text):
    # The root joined with a cleaned path, textually: empty and "." segments
    # dropped, ".." taking off the last segment built so far.
    parts = [p for p in root.split("/") if p]
    for segment in text.split("/"):
        if segment in ("", "."):
            continue
        if segment == "..":
            if parts:
                parts.pop()
            continue
        parts.append(segment)
    return "/" + "/".join(parts)


def hold_place(root, real, names_folder=False, make=False):
    parent, name = os.path.split(real)
    if not contained(root, parent) or not name:
        raise Refused(OUTSIDE)
    return HeldItem(root, parent, held_folder(root, parent, make), name, names_folder)


def held_item(root, page_path, make=False):
    # `root` is the workspace's real path, `page_path` the page's text. With
    # `make`, a missing folder above the item is made (through no link).
    text = from_page(page_path)
    if "\0" in text:
        raise Refused("Invalid workspace path.")
    if not text.strip("/"):
        raise Refused("Path cannot be empty.")
    target = lexical_join(root, text)
    if target == "/":
        raise Refused("Invalid workspace path.")
    parent, name = target.rsplit("/", 1)
    real_parent = os.path.realpath(parent or "/")
    if not contained(root, real_parent):
        raise Refused(OUTSIDE)
    try:
        item = HeldItem(root, real_parent, held_folder(root, real_parent, make), name, text.endswith("/"))
    except OSError as e:
        if make:
            raise
        raise Refused("Unable to resolve parent directory: " + error_text(e))
    st = item.status() if item.names_folder else None
    if st is not None and not stat.S_ISDIR(st.st_mode):
        item.close()
        raise Refused(NOT_A_FOLDER)
    return item


def through_link(item, make=False):
    # The item a link names, held the same way, when its whole target lies
    # inside the root; a new hold of the item itself when it is no link.
    st = item.status()
    if st is None or not stat.S_ISLNK(st.st_mode):
        return HeldItem(item.root, item.folder_path, os.dup(item.folder), item.name, item.names_folder)
    real = os.path.realpath(item.reached())
    if real == item.root or not contained(item.root, real):
        raise Refused(OUTSIDE)
    return hold_place(item.root, real, item.names_folder, make)


def open_item(item, flags=os.O_RDONLY):
    # A regular file, never through a link, without waiting on a FIFO.
    fd = os.open(item.name, flags | os.O_NOFOLLOW | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0),
                 dir_fd=item.folder)
    st = os.fstat(fd)
    if not stat.S_ISREG(st.st_mode):
        os.close(fd)
        raise OSError(errno.EISDIR if stat.S_ISDIR(st.st_mode) else errno.EINVAL,
                      os.strerror(errno.EISDIR) if stat.S_ISDIR(st.st_mode) else "Not a regular file.")
    os.set_blocking(fd, True)
    return fd


def content_version(data):
    # The version a page names when it saves over a file: as the native side's
    # (platform/content_hash.hpp).
    return "sha256:" + hashlib.sha256(data).hexdigest()


def file_version(item):
    # The version of the regular file the held item names, read in pieces.
    fd = open_item(item)
    digest = hashlib.sha256()
    with os.fdopen(fd, "rb") as f:
        for piece in iter(lambda: f.read(1 << 16), b""):
            digest.update(piece)
    return "sha256:" + digest.hexdigest()


def held_listing_folder(root, page_path):
    # A folder to list: "" is the root; links resolved, inside the root.
    # None when it names no folder.
    text = from_page(page_path).strip("/")
    real = os.path.realpath(lexical_join(root, text)) if text else root
    if not contained(root, real):
        raise Refused("Requested directory is outside the workspace root.")
    if not os.path.isdir(real):
        return None
    return real, held_folder(root, real)
