import sys

ALU = ('GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGG'
       'GAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGA'
       'CCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAAT'
       'ACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCA'
       'GCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGG'
       'AGGCGGAGGTTGCAGTGAGCCGAGATCGCGCCACTGCACTCC'
       'AGCCTGGGCGACAGAGCGAGACTCCGTCTCAAAAA')
IUB = [('a', 0.27), ('c', 0.12), ('g', 0.12), ('t', 0.27), ('B', 0.02), ('D', 0.02), ('H', 0.02),
       ('K', 0.02), ('M', 0.02), ('N', 0.02), ('R', 0.02), ('S', 0.02), ('V', 0.02), ('W', 0.02), ('Y', 0.02)]
HOMO = [('a', 0.3029549426680), ('c', 0.1979883004921), ('g', 0.1975473066391), ('t', 0.3015094502008)]
WIDTH = 60
seed = 42


def random_fraction():
    global seed
    seed = (seed * 3877 + 29573) % 139968
    return seed / 139968.0


def repeat(title, n):
    print(title)
    pos = 0
    while n > 0:
        m = min(n, WIDTH)
        line = ''
        for _ in range(m):
            line += ALU[pos]
            pos = (pos + 1) % len(ALU)
        print(line)
        n -= m


def random_lines(title, table, n):
    print(title)
    codes = ''.join(c for c, _ in table)
    cumulative, total = [], 0.0
    for _, p in table:
        total += p
        cumulative.append(total)
    last = len(table) - 1
    while n > 0:
        m = min(n, WIDTH)
        line = ''
        for _ in range(m):
            r = random_fraction()
            k = 0
            while k < last and r >= cumulative[k]:
                k += 1
            line += codes[k]
        print(line)
        n -= m


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    repeat('>ONE Homo sapiens alu', 2 * n)
    random_lines('>TWO IUB ambiguity codes', IUB, 3 * n)
    random_lines('>THREE Homo sapiens frequency', HOMO, 5 * n)


main()
