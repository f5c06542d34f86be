# Saves the preview editor's text: argument 1 names the file, the content comes
# on standard input and is written byte for byte; missing folders are made.


def main():
    target = os.path.realpath(file_target())
    os.makedirs(os.path.dirname(target), exist_ok=True)
    data = sys.stdin.buffer.read()
    with open(target, "wb") as f:
        f.write(data)


main()
