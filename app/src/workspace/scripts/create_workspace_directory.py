# Creates one folder with any missing folders above it, through folders held
# from the root.


def main():
    root, target = item_target(True)
    if os.path.lexists(target):
        fail("Directory already exists.")
    try:
        folder = held_folder(root, os.path.dirname(target), make=True)
        try:
            os.mkdir(os.path.basename(target), dir_fd=folder)
        finally:
            os.close(folder)
    except FileExistsError:
        fail("Directory already exists.")
    except OSError as e:
        fail("Unable to create directory: " + error_text(e))


main()
