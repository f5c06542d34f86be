# Creates one folder with any missing folders above it.


def main():
    _, target = item_target(True)
    if os.path.exists(target):
        fail("Directory already exists.")
    os.makedirs(target)


main()
