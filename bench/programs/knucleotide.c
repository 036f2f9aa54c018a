/*
 * Reads the sequence after the ">THREE" header from standard input, upper-cases it, prints counts
 * of every overlapping substring of lengths 1 and 2 by descending count, then the counts of five
 * fixed patterns, all kept in a growable open-addressing hash table.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>

/* An open-addressing table of substrings of the sequence (pointer, length). */
typedef struct { const char *key; int count; } Entry;
/* slots has mask + 1 entries, a power of two; keys point into the sequence and are compared over k
   bytes, so the sequence must outlive the table. */
typedef struct { Entry *slots; unsigned mask; int used; int k; } Table;

/* FNV-1a over the k bytes. */
static unsigned hash(const char *s, int k) {
    unsigned h = 2166136261u;
    for (int i = 0; i < k; i++) h = (h ^ (unsigned char)s[i]) * 16777619u;
    return h;
}

static void grow(Table *t);

static void add(Table *t, const char *s) {
    /* Grows before the table would be more than half full: with 64 slots (mask 63), adding the
       32nd key resizes to 128. */
    if ((t->used + 1) * 2 > (int)t->mask) grow(t);
    unsigned i = hash(s, t->k) & t->mask;
    /* Linear probing; a matching key only increments its count. */
    while (t->slots[i].key) {
        if (memcmp(t->slots[i].key, s, t->k) == 0) {
            t->slots[i].count++;
            return;
        }
        i = (i + 1) & t->mask;
    }
    t->slots[i].key = s;
    t->slots[i].count = 1;
    t->used++;
}

static void grow(Table *t) {
    Entry *old = t->slots;
    /* A null slots pointer, on the first call, gives 64 slots; later calls double the size and
       reinsert every key. */
    unsigned oldSize = old ? t->mask + 1 : 0;
    t->mask = oldSize ? oldSize * 2 - 1 : 63;
    t->slots = calloc(t->mask + 1, sizeof *t->slots);
    for (unsigned i = 0; i < oldSize; i++) {
        if (!old[i].key) continue;
        unsigned j = hash(old[i].key, t->k) & t->mask;
        while (t->slots[j].key) j = (j + 1) & t->mask;
        t->slots[j] = old[i];
    }
    free(old);
}

static Table frequencies(const char *seq, int len, int k) {
    Table t = {0, 0, 0, k};
    grow(&t);
    for (int i = 0; i + k <= len; i++) add(&t, seq + i);
    return t;
}

/* qsort passes no context, so the key length reaches by_count through this global. */
static int k_of_sort;
static int by_count(const void *a, const void *b) {
    const Entry *x = a, *y = b;
    /* Higher counts sort first; equal counts fall back to byte order. */
    if (x->count != y->count) return y->count - x->count;
    return memcmp(x->key, y->key, k_of_sort);
}

static void print_sorted(Table t) {
    Entry *list = malloc(t.used * sizeof *list);
    int n = 0;
    for (unsigned i = 0; i <= t.mask; i++)
        if (t.slots[i].key) list[n++] = t.slots[i];
    k_of_sort = t.k;
    qsort(list, n, sizeof *list, by_count);
    for (int i = 0; i < n; i++) printf("%.*s %d\n", t.k, list[i].key, list[i].count);
    printf("\n");
    free(list);
    free(t.slots);
}

int main(void) {
    size_t cap = 1 << 16, len = 0;
    char *seq = malloc(cap), line[4096];
    int reading = 0;
    while (fgets(line, sizeof line, stdin)) {
        if (line[0] == '>') {
            /* Every header line switches reading on for ">THREE" and off for any other. */
            reading = strncmp(line, ">THREE", 6) == 0;
            continue;
        }
        if (!reading) continue;
        for (char *p = line; *p && *p != '\n' && *p != '\r'; p++) {
            if (len == cap) seq = realloc(seq, cap *= 2);
            seq[len++] = (char)toupper((unsigned char)*p);
        }
    }
    print_sorted(frequencies(seq, (int)len, 1));
    print_sorted(frequencies(seq, (int)len, 2));
    static const char *patterns[] = {"GGT", "GGTA", "GGTATT", "GGTATTTTAATT", "GGTATTTTAATTTATAGT"};
    for (int p = 0; p < 5; p++) {
        int k = (int)strlen(patterns[p]), count = 0;
        Table t = frequencies(seq, (int)len, k);
        /* Repeats add's probe sequence; count stays 0 when the pattern never occurs. */
        unsigned i = hash(patterns[p], k) & t.mask;
        for (; t.slots[i].key; i = (i + 1) & t.mask)
            if (memcmp(t.slots[i].key, patterns[p], k) == 0) {
                count = t.slots[i].count;
                break;
            }
        printf("%d\t%s\n", count, patterns[p]);
        free(t.slots);
    }
    return 0;
}
