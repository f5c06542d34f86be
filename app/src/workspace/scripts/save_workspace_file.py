# Saves the preview editor's text: argument 1 names the file, the content comes
# on standard input and is written byte for byte; missing folders are made. The
# bytes go to an unnamed file in the file's folder, held from the root, and are
# renamed into place: a link swapped in on the way leads nowhere, and a killed
# save leaves the old content and at most a hidden name the next save there
# removes.
import stat
import time

TEMP_PREFIX = ".quarrow-save-"


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def replace_at(folder, name, data):
    mode = 0o666 & ~current_umask()
    try:
        st = os.stat(name, dir_fd=folder, follow_symlinks=False)
        if stat.S_ISDIR(st.st_mode):
            raise IsADirectoryError(21, os.strerror(21))
        if stat.S_ISREG(st.st_mode):
            mode = st.st_mode & 0o7777
    except FileNotFoundError:
        pass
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
        if unnamed:
            os.link("/proc/self/fd/%d" % fd, temp, dst_dir_fd=folder, follow_symlinks=True)
            named = True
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
    root = os.path.realpath(os.getcwd())
    target = os.path.realpath(file_target())
    data = sys.stdin.buffer.read()
    try:
        folder = held_folder(root, os.path.dirname(target), make=True)
        try:
            clear_stale_temps(folder)
            replace_at(folder, os.path.basename(target), data)
        finally:
            os.close(folder)
    except OSError as e:
        fail("Unable to write file: " + error_text(e))


main()
