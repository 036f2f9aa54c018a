"""Regular expression scan of a log: every request line matched, the count
of each status and the bytes sent summed; malformed lines skipped."""
import re
import sys

PATTERN = r'^(\S+) \S+ (\S+) \[([^\]]+)\] "(GET|POST|PUT|DELETE) ([^ "]+) HTTP/1\.[01]" (\d{3}) (\d+)'

with open(sys.argv[1], encoding='utf-8') as f:
    text = f.read()
counts, sent, lines = {}, 0, 0
for m in re.finditer(PATTERN, text, re.M):
    status = m.group(6)
    counts[status] = counts.get(status, 0) + 1
    sent += int(m.group(7))
    lines += 1
print(lines, sent)
for status in sorted(counts):
    print(status, counts[status])
