/* Arrays as compiled code uses them: created through the entry points,
 * then driven through the operations table (entries fetched by slot or
 * once through the direct-access entry points). */
#include "vexa.h"

/* printf is bound from msvcrt.dll through VEXA_LIBRARY, like every import in these images. */
int printf(const char *format, ...);
VEXA_LIBRARY("msvcrt.dll", printf);

VEXA_STRING(pear, "pear");
VEXA_STRING(apple, "Apple");
VEXA_STRING(fig, "fig");
/* Differs from "Apple" only in letter case, so the index search through slot 9 shows how that
   search treats case. */
VEXA_STRING(query, "aPPLE");
VEXA_STRING(pointName, "Point");

/* Each typedef is the calling shape one operations-table slot is cast to. Setter shapes take the
   value before the indexes, as setLength(lengths, value, i) does. */
typedef int32_t (*GetInt)(VexaObject *, int32_t);
typedef void (*SetInt)(VexaObject *, int32_t, int32_t);
typedef void (*InsertInt)(VexaObject *, int32_t, int32_t);
typedef void (*InsertString)(VexaObject *, int32_t, VexaString *);
typedef int32_t (*IndexOfString)(VexaObject *, VexaString *, int32_t);
typedef VexaString *(*GetString)(VexaObject *, int32_t);
typedef void (*Operation)(VexaObject *);
typedef void (*SortWith1)(VexaObject *, VexaObject *, VexaObject *);
typedef void (*Redim2)(VexaObject *, int32_t, int32_t);
typedef int32_t (*Get2)(VexaObject *, int32_t, int32_t);
typedef void (*Set2)(VexaObject *, int32_t, int32_t, int32_t);
typedef double (*GetDouble3)(VexaObject *, int32_t, int32_t, int32_t);
typedef void (*SetDouble3)(VexaObject *, double, int32_t, int32_t, int32_t);
typedef void (*SetStruct)(VexaObject *, const void *, int32_t);

/* Reads the VexaArrayOperations stored right after the VexaObject header. Each call reads it
   again, and the caller then indexes a slot in it. */
static VexaArrayOperations Ops(VexaObject *a) { return *(VexaArrayOperations *)((char *)a + sizeof(VexaObject)); }

/* Fetches the getter once and calls it for every index from 0 to the upper bound inclusive, so an
   upper bound of -1 prints only the label. */
static void PrintInts(const char *label, VexaObject *a) {
    GetInt get = (GetInt)RuntimeArrayDirectGetGetProc(a);
    int32_t i, n = RuntimeUBound(a);
    printf("%s (ubound %d):", label, n);
    for (i = 0; i <= n; ++i) printf(" %d", get(a, i));
    printf("\n");
}

/* Two int32_t fields make 8 bytes, the element size passed to RuntimeCreateStructureArray for
   Point. */
typedef struct {
    int32_t x, y;
} Point;

/* The appended values are (i * 7) % 20 - 5: -5, 2, 9, -4 for i = 0 to 3. Since 7 and 20 share no
   factor, each value from -5 to 14 appears once among the twenty. */
VEXA_MAIN {
    int32_t i;

    printf("append and sort:\n");
    VexaObject *ints = RuntimeArrayCreateSingleDimBoundedArray(0, -1);
    InsertInt insert = (InsertInt)RuntimeArrayDirectGetInsertProc(ints);
    for (i = 0; i < 20; ++i) insert(ints, RuntimeUBound(ints) + 1, (i * 7) % 20 - 5);
    ((void (*)(VexaObject *, int32_t))Ops(ints)[6])(ints, 0); /* remove the first */
    ((Operation)Ops(ints)[7])(ints);
    PrintInts("  sorted", ints);

    printf("strings, sorted with their lengths:\n");
    VexaObject *words = CreateArray(1, 3, -1);
    VexaObject *lengths = CreateArray(1, 0, 2);
    InsertString insertString = (InsertString)Ops(words)[5];
    SetInt setLength = (SetInt)RuntimeArrayDirectGetSetProc(lengths);
    insertString(words, 0, VEXA_STR(pear));
    insertString(words, 1, VEXA_STR(apple));
    insertString(words, 2, VEXA_STR(fig));
    for (i = 0; i <= 2; ++i) {
        /* A direct read hands back a reference, which RuntimeUnlockString drops right after use. */
        VexaString *w = RuntimeDirectReadStringArray(words, i);
        /* Index i of lengths matches index i of words, and lengths is the second array passed to
           the sort through slot 8. */
        setLength(lengths, (int32_t)w->length, i);
        RuntimeUnlockString(w);
    }
    ((SortWith1)Ops(words)[8])(words, lengths, 0);
    for (i = 0; i <= 2; ++i) {
        /* The slot 0 getter also returns a reference that the caller must release. */
        VexaString *w = ((GetString)Ops(words)[0])(words, i);
        printf("  %s %d\n", StringGetCString(w), RuntimeDirectReadIntArray(lengths, i));
        RuntimeUnlockString(w);
    }
    printf("  indexOf aPPLE: %d\n", ((IndexOfString)Ops(words)[9])(words, VEXA_STR(query), 0));

    printf("two dimensions:\n");
    VexaObject *grid = CreateArray(2, 0, 2, 3);
    for (i = 0; i < 12; ++i) ((Set2)Ops(grid)[1])(grid, i, i % 3, i / 3);
    printf("  (2,1) = %d, dimensions %d, ubounds %d %d\n", ((Get2)Ops(grid)[0])(grid, 2, 1),
           RuntimeUBound2Param(grid, -1), RuntimeUBound2Param(grid, 1), RuntimeUBound2Param(grid, 2));
    ((Redim2)Ops(grid)[4])(grid, 1, 5);
    printf("  after redim (1,5): (1,3) = %d, (1,4) = %d\n", ((Get2)Ops(grid)[0])(grid, 1, 3),
           ((Get2)Ops(grid)[0])(grid, 1, 4));

    printf("three dimensions of Double:\n");
    VexaObject *cube = CreateArray(3, 2, 1, 1, 1);
    ((SetDouble3)Ops(cube)[1])(cube, 2.5, 1, 0, 1);
    printf("  (1,0,1) = %.2f, (0,0,1) = %.2f, element size %d\n", ((GetDouble3)Ops(cube)[0])(cube, 1, 0, 1),
           ((GetDouble3)Ops(cube)[0])(cube, 0, 0, 1), ((int32_t(*)(VexaObject *))Ops(cube)[15])(cube));

    printf("structures:\n");
    VexaObject *points = RuntimeCreateStructureArray(VEXA_STR(pointName), 1, 8, 1);
    Point p;
    p.x = 3;
    p.y = 4;
    ((SetStruct)Ops(points)[1])(points, &p, 1);
    Point out;
    out.x = out.y = 0;
    RuntimeDirectReadStructureArray(points, 1, &out);
    VexaString *name = ((VexaString * (*)(VexaObject *)) Ops(points)[17])(points);
    printf("  %s(1) = %d,%d type %d\n", StringGetCString(name), out.x, out.y,
           ((int32_t(*)(VexaObject *))Ops(points)[16])(points));
    RuntimeUnlockString(name);

    RuntimeUnlockArray(ints);
    RuntimeUnlockArray(words);
    RuntimeUnlockArray(lengths);
    RuntimeUnlockArray(grid);
    RuntimeUnlockArray(cube);
    RuntimeUnlockArray(points);
    printf("released\n");
}
