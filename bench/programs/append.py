import sys


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    s = ''
    for i in range(1, n + 1):
        piece = 'x' + str(i % 10)
        s = s + piece
    print('%d %s %s' % (len(s), s[len(s) // 2 - 1:len(s) // 2 + 5], s[-6:]))


main()
