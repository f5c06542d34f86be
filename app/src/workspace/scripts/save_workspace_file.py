# Saves the preview editor's text: argument 1 names the file, argument 2 the
# version of it the page read ("" when no file was there), the content comes
# on standard input and is written byte for byte; missing folders are made. A
# file that changed since the page read it is not written over. The bytes go
# to an unnamed file in the file's folder, held from the root, and are renamed
# into place: a link swapped in on the way leads nowhere, and a killed save
# leaves the old content and at most a hidden name the next save there
# removes. Prints the new version.
import time

TEMP_PREFIX = ".quarrow-save-"
CHANGED = "文件在读取之后已在磁盘上改动，这次保存没有写入，以免盖掉那次改动。"
APPEARED = "这里已有同名文件，这次保存没有覆盖它。"
GONE = "文件在读取之后已从磁盘上删除或移走，这次保存没有写入。"


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def check_version(item, base):
    st = item.status()
    if st is None:
        if base:
            fail(GONE)
        return 0o666 & ~current_umask()
    if stat.S_ISDIR(st.st_mode):
        raise IsADirectoryError(21, os.strerror(21))
    if not base:
        fail(APPEARED)
    if file_version(item) != base:
        fail(CHANGED)
    return st.st_mode & 0o7777 if stat.S_ISREG(st.st_mode) else 0o666 & ~current_umask()


def write_at(folder, name, data, mode, replace):
    temp = TEMP_PREFIX + "%d-%d" % (os.getpid(), time.monotonic_ns())
    unnamed = hasattr(os, "O_TMPFILE")
    try:
        fd = os.open(".", os.O_WRONLY | os.O_TMPFILE, 0o600, dir_fd=folder) if unnamed else -1
    except OSError:
        unnamed = False
    if not unnamed:
        # Where the file system has no unnamed files: a hidden name, removed on failure.
        fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600, dir_fd=folder)
    named = not unnamed
    try:
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        os.fchmod(fd, mode)
        os.fsync(fd)
        if unnamed and not replace:
            # Linked in only where the name is still free.
            try:
                os.link("/proc/self/fd/%d" % fd, name, dst_dir_fd=folder, follow_symlinks=True)
            except FileExistsError:
                fail(APPEARED)
            return
        if unnamed:
            os.link("/proc/self/fd/%d" % fd, temp, dst_dir_fd=folder, follow_symlinks=True)
            named = True
        if not replace and os.path.lexists("/proc/self/fd/%d/%s" % (folder, name)):
            fail(APPEARED)
        os.replace(temp, name, src_dir_fd=folder, dst_dir_fd=folder)
        named = False
    finally:
        os.close(fd)
        if named:
            try:
                os.unlink(temp, dir_fd=folder)
            except OSError:
                pass


def clear_stale_temps(folder):
    # A save killed between naming its file and renaming it leaves the name;
    # one whose process has ended is removed by the next save there.
    for entry in os.listdir(folder):
        if not entry.startswith(TEMP_PREFIX):
            continue
        try:
            os.kill(int(entry[len(TEMP_PREFIX):].split("-")[0]), 0)
            continue
        except ProcessLookupError:
            pass
        except (ValueError, OSError):
            continue
        try:
            os.unlink(entry, dir_fd=folder)
        except OSError:
            pass


def main():
    base = argument(2)
    data = sys.stdin.buffer.read()
    try:
        with held_item(workspace_root(), argument(1), make=True) as item:
            if item.names_folder:
                fail(FOLDER_FOR_FILE)
            # A link is resolved first and its target replaced, inside the root.
            with through_link(item, make=True) as target:
                mode = check_version(target, base)
                clear_stale_temps(target.folder)
                write_at(target.folder, target.name, data, mode, bool(base))
    except OSError as e:
        fail("Unable to write file: " + error_text(e))
    answer({"version": content_version(data)})


run(main)
