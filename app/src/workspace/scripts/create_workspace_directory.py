# Creates one folder with any missing folders above it, through folders held
# from the root.


def main():
    try:
        item = held_item(workspace_root(), argument(1), make=True)
    except OSError as e:
        fail("Unable to create directory: " + error_text(e))
    with item:
        if item.status() is not None:
            fail("Directory already exists.")
        try:
            os.mkdir(item.name, dir_fd=item.folder)
        except FileExistsError:
            fail("Directory already exists.")
        except OSError as e:
            fail("Unable to create directory: " + error_text(e))


run(main)
