import math, sys


def a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)


def multiply_av(v, av):
    n = len(v)
    for i in range(n):
        s = 0.0
        for j in range(n):
            s += a(i, j) * v[j]
        av[i] = s


def multiply_atv(v, atv):
    n = len(v)
    for i in range(n):
        s = 0.0
        for j in range(n):
            s += a(j, i) * v[j]
        atv[i] = s


def multiply_atav(v, out, scratch):
    multiply_av(v, scratch)
    multiply_atv(scratch, out)


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    u, v, scratch = [1.0] * n, [0.0] * n, [0.0] * n
    for _ in range(10):
        multiply_atav(u, v, scratch)
        multiply_atav(v, u, scratch)
    vbv = vv = 0.0
    for i in range(n):
        vbv += u[i] * v[i]
        vv += v[i] * v[i]
    print('%.9f' % math.sqrt(vbv / vv))


main()
