# Creates one empty file, and any missing folders above it, through folders
# held from the root: exclusive and not through a link.


def main():
    root, target = item_target(True)
    if os.path.lexists(target):
        fail("File already exists.")
    try:
        folder = held_folder(root, os.path.dirname(target), make=True)
        try:
            flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
            os.close(os.open(os.path.basename(target), flags, 0o666, dir_fd=folder))
        finally:
            os.close(folder)
    except FileExistsError:
        fail("File already exists.")
    except OSError as e:
        fail("Unable to create file: " + error_text(e))


main()
