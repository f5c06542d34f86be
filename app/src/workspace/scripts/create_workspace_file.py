# Creates one empty file, and any missing folders above it, through folders
# held from the root: exclusive and not through a link.


def main():
    try:
        item = held_item(workspace_root(), argument(1), make=True)
    except OSError as e:
        fail("Unable to create file: " + error_text(e))
    with item:
        if item.names_folder:
            fail(FOLDER_FOR_FILE)
        if item.status() is not None:
            fail("File already exists.")
        try:
            flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
            os.close(os.open(item.name, flags, 0o666, dir_fd=item.folder))
        except FileExistsError:
            fail("File already exists.")
        except OSError as e:
            fail("Unable to create file: " + error_text(e))


run(main)
