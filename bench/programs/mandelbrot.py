import sys


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    inside = checksum = 0
    for y in range(n):
        ci = 2.0 * y / n - 1.0
        bits = bit_count = 0
        for x in range(n):
            cr = 2.0 * x / n - 1.5
            zr = zi = tr = ti = 0.0
            escaped = False
            for _ in range(50):
                zi = 2.0 * zr * zi + ci
                zr = tr - ti + cr
                tr = zr * zr
                ti = zi * zi
                if tr + ti > 4.0:
                    escaped = True
                    break
            bits *= 2
            if not escaped:
                bits += 1
                inside += 1
            bit_count += 1
            if bit_count == 8 or x == n - 1:
                if bit_count < 8:
                    bits <<= 8 - bit_count
                checksum = (checksum * 31 + bits) % 1000000007
                bits = bit_count = 0
    print('P4 %d %d' % (n, n))
    print('%d points inside, checksum %d' % (inside, checksum))


main()
