#!/usr/bin/env python3
"""wordfreq FILE [N] in Python 3: the algorithm of examples/wordfreq/wordfreq.vxb
(a map from each word to its index in parallel lists of words and counts;
words are the runs between spaces, in lower case; sorted by count, most
frequent first, then the runs of equal counts that reach into the top N in
alphabetical order), for bench_language."""
import sys


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write('usage: wordfreq FILE [N]\n')
        return 2
    top = int(argv[2]) if len(argv) == 3 else 10
    index, words, counts = {}, [], []
    with open(argv[1], encoding='utf-8', newline='') as f:
        for line in f:
            for word in line.rstrip('\r\n').lower().split(' '):
                if word:
                    at = index.get(word, -1)
                    if at < 0:
                        index[word] = len(words)
                        words.append(word)
                        counts.append(1)
                    else:
                        counts[at] += 1
    order = sorted(range(len(words)), key=lambda i: -counts[i])
    top = min(top, len(order))
    first = 0
    while first < top:
        last = first
        while last + 1 < len(order) and counts[order[last + 1]] == counts[order[first]]:
            last += 1
        order[first:last + 1] = sorted(order[first:last + 1], key=lambda i: words[i])
        first = last + 1
    out = sys.stdout
    for i in order[:top]:
        out.write('%s %d\n' % (words[i], counts[i]))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
