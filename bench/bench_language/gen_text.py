#!/usr/bin/env python3
"""Writes the text bench_language counts words in: lines of words made of
syllables, separated by single spaces, each line's first word capitalised,
word frequencies roughly Zipf's (a few very common words, a long tail seen
once or twice).  The same size and seed give the same bytes everywhere (its
own generator, not the random module's).

usage: gen_text.py OUT [--bytes N] [--seed S]"""
import argparse
import bisect

SYLLABLES = ('ka', 'lo', 'mi', 'ne', 'ru', 'sa', 'ti', 'vo', 'ze', 'pa', 'qui', 'dor', 'an', 'el',
             'is', 'om', 'ur', 'ba', 'ce', 'fi', 'gu', 'ha', 'jo', 'ly', 'wen', 'xo', 'ta', 'rin')


class Lcg:
    """Numerical Recipes' 32-bit linear congruential generator."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state

    def below(self, n):
        return (self.next() >> 8) % n


def vocabulary(rng, size):
    words, seen = [], set()
    while len(words) < size:
        word = ''.join(SYLLABLES[rng.below(len(SYLLABLES))] for _ in range(1 + rng.below(4)))
        if word not in seen:
            seen.add(word)
            words.append(word)
    return words


def generate(size, seed, words=50000):
    rng = Lcg(seed)
    vocab = vocabulary(rng, words)
    # Zipf weights 1/rank as a cumulative table scaled to 2^24.
    total, cumulative = 0.0, []
    for rank in range(1, len(vocab) + 1):
        total += 1.0 / rank
        cumulative.append(total)
    scale = (1 << 24) / total
    cumulative = [int(c * scale) for c in cumulative]
    lines, length = [], 0
    while length < size:
        count = 6 + rng.below(11)
        line = [vocab[min(bisect.bisect_right(cumulative, rng.below(1 << 24)), len(vocab) - 1)]
                for _ in range(count)]
        line[0] = line[0].capitalize()
        text = ' '.join(line) + '\n'
        lines.append(text)
        length += len(text)
    return ''.join(lines).encode('ascii')


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('out')
    ap.add_argument('--bytes', type=int, default=10 * 1024 * 1024)
    ap.add_argument('--seed', type=int, default=20261213)
    a = ap.parse_args()
    with open(a.out, 'wb') as f:
        f.write(generate(a.bytes, a.seed))


if __name__ == '__main__':
    main()
