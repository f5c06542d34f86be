# The host's freedesktop.org trash, for the helpers that put an item there or
# take one back, as the native side does on this machine (platform/trash.cpp):
# an entry is whole or absent. Its info file waits in Trash/.quarrow-pending
# until the item is in Trash/files, every move holds the lock on that folder,
# and what a killed move left is finished or cleared before the next.
import fcntl
import hashlib
import shutil
import time
import urllib.parse

INFO = ".trashinfo"
ENTRY_MAX = 255 - len(INFO)
GONE_FROM_TRASH = "回收站里已没有这一项。"
NOT_FROM_HERE = "回收站里的这一项不是从这里移走的。"
TAKEN = "原位置已有同名的项目，没有覆盖它。"


def shortened(name, limit, number=""):
    # `name` (+ `number`) within `limit` bytes: a longer one keeps its start,
    # cut at a character, a hash of the whole name and its extension.
    raw = name.encode("utf-8", "surrogateescape")
    if len(raw) + len(number) <= limit:
        return name + number
    dot = raw.rfind(b".")
    ext = raw[dot:] if 0 < dot and len(raw) - dot <= 16 else b""
    tail = b"~" + hashlib.sha256(raw).hexdigest()[:8].encode() + ext + number.encode()
    head = limit - len(tail)
    while head > 0 and (raw[head] & 0xC0) == 0x80:
        head -= 1
    return (raw[:head] + tail).decode("utf-8", "surrogateescape")


class HostTrash:
    def __init__(self):
        data = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
        top = os.path.join(data, "Trash")
        self.files = os.path.join(top, "files")
        self.info = os.path.join(top, "info")
        self.pending = os.path.join(top, ".quarrow-pending")
        self.staging = os.path.join(top, ".quarrow-staging")
        for folder in (self.files, self.info, self.pending, self.staging):
            os.makedirs(folder, exist_ok=True)
        self.lock = os.open(self.pending, os.O_RDONLY | os.O_DIRECTORY)
        fcntl.flock(self.lock, fcntl.LOCK_EX)
        self.finish_pending()

    def close(self):
        os.close(self.lock)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def finish_pending(self):
        for name in os.listdir(self.pending):
            entry = name[: -len(INFO)] if name.endswith(INFO) and len(name) > len(INFO) else None
            waiting = os.path.join(self.pending, name)
            if entry and os.path.lexists(os.path.join(self.files, entry)) \
                    and not os.path.lexists(os.path.join(self.info, name)):
                os.rename(waiting, os.path.join(self.info, name))
            else:
                os.unlink(waiting)
        for name in os.listdir(self.staging):
            remove_item(os.path.join(self.staging, name))

    def place(self, source, place, keep):
        # `source` reaches the item, `place` is where the info says it was.
        name = os.path.basename(place.rstrip("/"))
        n = 1
        while True:
            entry = shortened(name, ENTRY_MAX, "" if n == 1 else ".%d" % n)
            n += 1
            info_name = entry + INFO
            if os.path.lexists(os.path.join(self.files, entry)) or os.path.lexists(os.path.join(self.info, info_name)):
                continue
            text = "[Trash Info]\nPath=%s\nDeletionDate=%s\n" % (
                urllib.parse.quote(os.fsencode(place), safe="/-_.~"),
                time.strftime("%Y-%m-%dT%H:%M:%S"),
            )
            waiting = os.path.join(self.pending, info_name)
            fd = os.open(waiting, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
            try:
                os.write(fd, text.encode("utf-8", "surrogateescape"))
                os.fsync(fd)
            finally:
                os.close(fd)
            destination = os.path.join(self.files, entry)
            try:
                if keep or not self.rename_in(source, destination):
                    staged = os.path.join(self.staging, entry)
                    copy_item(source, staged)
                    os.rename(staged, destination)
                    if not keep:
                        remove_item(source)
            except OSError:
                os.unlink(waiting)
                raise
            os.rename(waiting, os.path.join(self.info, info_name))
            return entry, destination

    @staticmethod
    def rename_in(source, destination):
        try:
            os.rename(source, destination)
            return True
        except OSError as e:
            if e.errno != errno.EXDEV:
                raise
            return False

    def recorded(self, entry):
        with open(os.path.join(self.info, entry + INFO), "rb") as f:
            for line in f.read(65536).split(b"\n"):
                if line.startswith(b"Path="):
                    return os.fsdecode(urllib.parse.unquote_to_bytes(line[5:].decode("ascii", "replace")))
        return None

    def restore(self, entry, place, folder, name, replace):
        info_name = entry + INFO
        if "/" in entry or entry in ("", ".", "..") or not os.path.lexists(os.path.join(self.files, entry)) \
                or not os.path.lexists(os.path.join(self.info, info_name)):
            raise Refused(GONE_FROM_TRASH)
        if self.recorded(entry) != place:
            raise Refused(NOT_FROM_HERE)
        there = "/proc/self/fd/%d/%s" % (folder, name)
        if not replace and os.path.lexists(there):
            raise Refused(TAKEN)
        waiting = os.path.join(self.pending, info_name)
        os.rename(os.path.join(self.info, info_name), waiting)
        try:
            os.rename(os.path.join(self.files, entry), there)
        except OSError:
            os.rename(waiting, os.path.join(self.info, info_name))
            raise
        os.unlink(waiting)


def copy_item(source, destination):
    if os.path.isdir(source) and not os.path.islink(source):
        shutil.copytree(source, destination, symlinks=True)
    else:
        shutil.copy2(source, destination, follow_symlinks=False)


def remove_item(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path, ignore_errors=True)
    else:
        try:
            os.unlink(path)
        except OSError:
            pass
