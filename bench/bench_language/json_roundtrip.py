"""JSON round trip: parse a file, write it back compact, write that to a file;
prints the bytes written."""
import json
import sys

with open(sys.argv[1], encoding='utf-8') as f:
    text = f.read()
out = json.dumps(json.loads(text), separators=(',', ':'), ensure_ascii=False)
data = out.encode('utf-8')
with open(sys.argv[2], 'wb') as f:
    f.write(data)
print(len(data))
