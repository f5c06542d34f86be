# Creates one empty file, and any missing folders above it.


def main():
    _, target = item_target(True)
    if os.path.exists(target):
        fail("File already exists.")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    os.close(os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o666))


main()
