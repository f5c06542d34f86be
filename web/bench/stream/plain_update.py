# The peer: plain UPDATEs of the stored message's row with the texts the page stores, one
# statement and commit each, on one connection with the store's durability. Prints each
# update's milliseconds as a JSON list.
#
#   python3 plain_update.py DB MESSAGE_ID TEXT_FILE CHUNK_CHARS
import json
import sqlite3
import sys
import time

db_path, message_id, text_file, chunk = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with open(text_file, encoding="utf-8") as f:
    text = f.read()
db = sqlite3.connect(db_path, isolation_level=None)
db.execute("PRAGMA busy_timeout = 5000")
db.execute("PRAGMA synchronous = NORMAL")
times = []
for end in range(chunk, len(text) + 1, chunk):
    raw = text[:end]
    content = raw.rstrip()
    started = time.perf_counter()
    db.execute("UPDATE chat_messages SET raw_content = ?, content = ? WHERE id = ?", (raw, content, message_id))
    times.append((time.perf_counter() - started) * 1000)
db.close()
print(json.dumps(times))
