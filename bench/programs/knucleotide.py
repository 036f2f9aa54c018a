import sys


def main():
    lines = []
    reading = False
    for line in sys.stdin:
        if line.startswith('>'):
            reading = line.startswith('>THREE')
        elif reading:
            lines.append(line.strip())
    seq = ''.join(lines).upper()
    for k in (1, 2):
        counts = {}
        for i in range(len(seq) - k + 1):
            key = seq[i:i + k]
            counts[key] = counts.get(key, 0) + 1
        for key, count in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])):
            print('%s %d' % (key, count))
        print()
    for pattern in ('GGT', 'GGTA', 'GGTATT', 'GGTATTTTAATT', 'GGTATTTTAATTTATAGT'):
        k = len(pattern)
        counts = {}
        for i in range(len(seq) - k + 1):
            key = seq[i:i + k]
            counts[key] = counts.get(key, 0) + 1
        print('%d\t%s' % (counts.get(pattern, 0), pattern))


main()
