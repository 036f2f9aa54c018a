import sys


class TreeNode:
    __slots__ = ('left', 'right')

    def __init__(self):
        self.left = self.right = None

    def check(self):
        if self.left is None:
            return 1
        return 1 + self.left.check() + self.right.check()


def make(depth):
    node = TreeNode()
    if depth > 0:
        node.left = make(depth - 1)
        node.right = make(depth - 1)
    return node


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    min_depth = 4
    max_depth = max(min_depth + 2, n)
    print('stretch tree of depth %d\t check: %d' % (max_depth + 1, make(max_depth + 1).check()))
    long_lived = make(max_depth)
    for depth in range(min_depth, max_depth + 1, 2):
        iterations = 2 ** (max_depth - depth + min_depth)
        check = 0
        for _ in range(iterations):
            check += make(depth).check()
        print('%d\t trees of depth %d\t check: %d' % (iterations, depth, check))
    print('long lived tree of depth %d\t check: %d' % (max_depth, long_lived.check()))


main()
