/*
 * Builds complete binary trees, counts their nodes and frees them at several depths, with more
 * trees at shallower depths, while one long-lived tree stays allocated throughout.
 */
#include <stdio.h>
#include <stdlib.h>

typedef struct Node { struct Node *left, *right; } Node;

static Node *make(int depth) {
    Node *node = malloc(sizeof *node);
    if (depth > 0) {
        node->left = make(depth - 1);
        node->right = make(depth - 1);
    } else {
        node->left = node->right = NULL;
    }
    return node;
}

static int check(const Node *node) {
    /* Leaves have both children null, so testing left suffices; depth d yields 2^(d+1) - 1 nodes,
       e.g. 7 for depth 2. */
    return node->left ? 1 + check(node->left) + check(node->right) : 1;
}

static void release(Node *node) {
    if (node->left) {
        release(node->left);
        release(node->right);
    }
    free(node);
}

int main(int argc, char **argv) {
    int n = argc > 1 ? atoi(argv[1]) : 10;
    /* maxDepth is at least 6, so the loop below runs at least once. */
    int minDepth = 4, maxDepth = n < minDepth + 2 ? minDepth + 2 : n;
    Node *stretch = make(maxDepth + 1);
    printf("stretch tree of depth %d\t check: %d\n", maxDepth + 1, check(stretch));
    release(stretch);
    Node *longLived = make(maxDepth);
    for (int depth = minDepth; depth <= maxDepth; depth += 2) {
        /* With maxDepth 10, depth 4 gets 1 << 10 = 1024 trees and depth 10 gets 16. */
        int iterations = 1 << (maxDepth - depth + minDepth), sum = 0;
        for (int i = 0; i < iterations; i++) {
            Node *t = make(depth);
            sum += check(t);
            release(t);
        }
        printf("%d\t trees of depth %d\t check: %d\n", iterations, depth, sum);
    }
    printf("long lived tree of depth %d\t check: %d\n", maxDepth, check(longLived));
    release(longLived);
    return 0;
}
