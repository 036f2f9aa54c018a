/*
 * vexa_lang_support.h - small helpers the C that vexac generates calls,
 * included after vexa_lang.h.  Everything here is static: each program
 * carries only what it uses.
 */
#ifndef VEXA_LANG_SUPPORT_H
#define VEXA_LANG_SUPPORT_H

#include "vexa.h"

/* The operations table of an array (the word after the object header). */
#define VX_ARRAY_OPS(a) (*(void *const *const *)((char *)(a) + sizeof(VexaObject)))

/* A reference taken or dropped by compiled code: the count changes in
 * place, and only a release (the count reaching zero, which runs the
 * destructor) calls into the runtime.  A count of zero marks an object that
 * is never released.  A destructor may raise: the release's call is
 * followed by its own check, since the handler search does not follow the
 * jump back from an out-of-line call. */
static inline __attribute__((unused)) void vx_lock_object(VexaObject *o) {
    if (o && o->refCount != 0) ++o->refCount;
}
/* A string reference dropped: only the last one calls in (a string's
 * release runs no program code and never raises). */
static inline __attribute__((unused)) void vx_unlock_string(VexaString *s) {
    if (!s) return;
    if (s->refCount > 1) --s->refCount;
    else RuntimeUnlockString(s);
}
/* A statement's temporary object dropped: most are null or not the last
 * reference, which need no call. */
static inline __attribute__((unused)) void vx_drop_object(VexaObject *o) {
    if (!o) return;
    if (o->refCount > 1) --o->refCount;
    else RuntimeUnlockObject(o);
}
#define VX_UNLOCK_OBJECT(o, label)                                            \
    do {                                                                      \
        VexaObject *vx_u = (VexaObject *)(o);                                 \
        if (__builtin_expect(vx_u == 0 || vx_u->refCount > 1, 1)) {           \
            if (vx_u) --vx_u->refCount;                                       \
        } else {                                                              \
            RuntimeUnlockObject(vx_u);                                        \
            VX_CHECK(label);                                                  \
        }                                                                     \
    } while (0)

/* s = s + Mid(x, start, 1), done here when it is one byte written into
 * s's block: s alone holds its record, which has room for one more byte,
 * both have one encoding, `start` lies in x, and x's characters are its
 * bytes, known by its ASCII tag or because x is `seen`, a constant record
 * (never written, never freed) the runtime found so before.  1 when done;
 * 0, nothing changed, when the runtime must do it (StringAppendDBCSMid3). */
static inline __attribute__((unused)) int32_t vx_append_char(VexaString *s, VexaString *x, int32_t start,
                                                             const VexaString *seen) {
    uint32_t i = (uint32_t)start - 1u, n, grown;
    unsigned char *t;
    if (!s || !x || s->refCount != 1 || s->encoding != x->encoding || i >= x->length) return 0;
    if (x->encoding != VEXA_ENC_ASCII && x != seen) return 0;
    n = s->length;
    grown = n + 1u;
    if ((int64_t)s->allocatedSize - 5 <= (int64_t)n) {
        /* no room kept: a recycled block whose next size stays in its class */
        if (n + VEXA_STRING_OVERHEAD >= VEXA_STRING_RECYCLED_BLOCK ||
            (n + VEXA_STRING_OVERHEAD) % VEXA_STRING_BLOCK_GRAIN == 0)
            return 0;
        s->allocatedSize = (int32_t)(grown + 5u);
    }
    t = s->text;
    t[1 + n] = x->text[1 + i];
    t[2 + n] = 0;
    t[3 + n] = 0;
    t[4 + n] = 0;
    t[5 + n] = 0;
    t[0] = (unsigned char)(grown > 255u ? 255u : grown);
    s->length = grown;
    return 1;
}

/* After the runtime appended a cut of `x` (answering 1): x, to remember as
 * one byte a character, when it is a constant record (its count starts at
 * VEXA_CONSTANT_REFCOUNT and balanced locks move it only a little; no
 * record made at run time is held that many times); else `seen`. */
static inline __attribute__((unused)) const VexaString *vx_seen_bytes(VexaString *x, const VexaString *seen) {
    return x && x->refCount >= VEXA_CONSTANT_REFCOUNT / 2 ? x : seen;
}

/* v = Mid(x, start, count) written over v's own record, done here when
 * both are tagged 7-bit (a character a byte, and no position memo of the
 * runtime's can refer to either), v alone holds its record, the cut lies
 * whole in x and is as long as v: v's bytes change, nothing else.  1 when
 * done; 0, nothing changed, when the runtime must do it
 * (StringDBCSMid3Over). */
static inline __attribute__((unused)) int32_t vx_mid_over(VexaString *v, VexaString *x, int32_t start,
                                                          int32_t count) {
    uint32_t i = (uint32_t)start - 1u, n = (uint32_t)count;
    unsigned char *to;
    const unsigned char *from;
    if (!v || !x || v == x || v->refCount != 1 || v->encoding != VEXA_ENC_ASCII ||
        x->encoding != VEXA_ENC_ASCII || count < 1 || n != v->length || start < 1 || i >= x->length ||
        n > x->length - i)
        return 0;
    to = v->text + 1;
    from = x->text + 1 + i;
    /* A word a step, then a half-word and a byte: the compiler makes a
     * byte loop of single movsb, which cost more than the Dictionary probe
     * a counting loop does next. */
    for (; n >= 4; n -= 4, to += 4, from += 4) {
        uint32_t w;
        __builtin_memcpy(&w, from, 4);
        __builtin_memcpy(to, &w, 4);
    }
    if (n & 2) {
        uint16_t h;
        __builtin_memcpy(&h, from, 2);
        __builtin_memcpy(to, &h, 2);
        to += 2;
        from += 2;
    }
    if (n & 1) *to = *from;
    return 1;
}

double sqrt(double);
double floor(double);
double ceil(double);
double pow(double, double);
double fmod(double, double);
double sin(double);
double cos(double);
double tan(double);
double atan(double);
double exp(double);
double log(double);
VEXA_LIBRARY("msvcrt.dll", sqrt);
VEXA_LIBRARY("msvcrt.dll", floor);
VEXA_LIBRARY("msvcrt.dll", ceil);
VEXA_LIBRARY("msvcrt.dll", pow);
VEXA_LIBRARY("msvcrt.dll", fmod);
VEXA_LIBRARY("msvcrt.dll", sin);
VEXA_LIBRARY("msvcrt.dll", cos);
VEXA_LIBRARY("msvcrt.dll", tan);
VEXA_LIBRARY("msvcrt.dll", atan);
VEXA_LIBRARY("msvcrt.dll", exp);
VEXA_LIBRARY("msvcrt.dll", log);

/* The math routines as the generator calls them; never raise.  The square
 * root is the instruction (correctly rounded, as the library's), the
 * library only for what the instruction would answer with its own NaN. */
static inline __attribute__((unused)) double vx_sqrt(double x) { return __builtin_sqrt(x); }
static __attribute__((noinline, unused)) double vx_floor(double x) { return floor(x); }
static __attribute__((noinline, unused)) double vx_ceil(double x) { return ceil(x); }
static __attribute__((noinline, unused)) double vx_pow(double x, double y) { return pow(x, y); }
static __attribute__((noinline, unused)) double vx_fmod(double x, double y) { return fmod(x, y); }
static __attribute__((noinline, unused)) double vx_sin(double x) { return sin(x); }
static __attribute__((noinline, unused)) double vx_cos(double x) { return cos(x); }
static __attribute__((noinline, unused)) double vx_tan(double x) { return tan(x); }
static __attribute__((noinline, unused)) double vx_atan(double x) { return atan(x); }
static __attribute__((noinline, unused)) double vx_exp(double x) { return exp(x); }
static __attribute__((noinline, unused)) double vx_log(double x) { return log(x); }
/* Halves away from zero. */
static __attribute__((noinline, unused)) double vx_round(double x) {
    return x < 0 ? -floor(-x + 0.5) : floor(x + 0.5);
}
static __attribute__((noinline, unused)) double vx_fix(double x) { return x < 0 ? ceil(x) : floor(x); }
static __attribute__((noinline, unused)) int64_t vx_round_i(double x) { return (int64_t)vx_round(x); }

/* Integer division and remainder: the caller has checked the divisor is
 * not zero (vx_divzero_exception); the lowest value divided by -1 wraps instead
 * of trapping. */
static inline __attribute__((unused)) int32_t vx_div32(int32_t a, int32_t b) {
    return b == -1 ? (int32_t)(0u - (uint32_t)a) : a / b;
}
static inline __attribute__((unused)) int32_t vx_mod32(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
/* 64-bit division without the C library's helpers (the image links no
 * libgcc): shift and subtract, quick when the divisor fits 32 bits. */
static __attribute__((noinline, unused)) uint64_t vx_udivmod64(uint64_t n, uint64_t d, uint64_t *rem) {
    uint64_t q = 0, r = 0;
    int i;
    if ((n >> 32) == 0 && (d >> 32) == 0) {
        if (rem) *rem = (uint32_t)n % (uint32_t)d;
        return (uint32_t)n / (uint32_t)d;
    }
    for (i = 63; i >= 0; --i) {
        r = (r << 1) | ((n >> i) & 1);
        if (r >= d) {
            r -= d;
            q |= (uint64_t)1 << i;
        }
    }
    if (rem) *rem = r;
    return q;
}
static inline __attribute__((unused)) uint64_t vx_udiv64(uint64_t a, uint64_t b) { return vx_udivmod64(a, b, 0); }
static inline __attribute__((unused)) uint64_t vx_umod64(uint64_t a, uint64_t b) {
    uint64_t r;
    vx_udivmod64(a, b, &r);
    return r;
}
static inline __attribute__((unused)) int64_t vx_div64(int64_t a, int64_t b) {
    uint64_t ua = a < 0 ? 0ull - (uint64_t)a : (uint64_t)a, ub = b < 0 ? 0ull - (uint64_t)b : (uint64_t)b;
    uint64_t q = vx_udivmod64(ua, ub, 0);
    return (int64_t)((a < 0) != (b < 0) ? 0ull - q : q);
}
static inline __attribute__((unused)) int64_t vx_mod64(int64_t a, int64_t b) {
    uint64_t ua = a < 0 ? 0ull - (uint64_t)a : (uint64_t)a, ub = b < 0 ? 0ull - (uint64_t)b : (uint64_t)b, r;
    vx_udivmod64(ua, ub, &r);
    return (int64_t)(a < 0 ? 0ull - r : r);
}

/* The runtime's own "Division by zero" RuntimeException (the message of the
 * variant operators), for the dividing routine to raise itself: raised in a
 * helper, the helper would stand first in the exception's stack record and
 * in the unhandled-exception report instead of the routine and its line. */
VEXA_STRING(vx_runtime_exception_name, "RuntimeException");
VEXA_STRING(vx_divzero_text, "Division by zero");
static __attribute__((noinline, unused)) VexaObject *vx_divzero_exception(void) {
    VexaObject *e = RuntimeNewObject(RuntimeLookupClass(VEXA_STR(vx_runtime_exception_name)));
    if (e) {
        VexaException *x = (VexaException *)e;
        RuntimeUnlockString(x->message);
        x->message = RuntimeLockString(VEXA_STR(vx_divzero_text));
    }
    return e;
}

/* Releases `obj` on the way out of a routine that an exception `pending` is
 * leaving (one reference each).  Releasing may run a Destructor that
 * raises: that exception replaces the pending one, as one raised in a
 * Finally does, and the routine goes on letting go of its references.
 * Without the handler here the search would arm the caller's handler while
 * this routine still unwinds, and the pending exception would then pass
 * every handler further out.
 * (Kept in every program: the handler's marker block names vx_exc by its
 * frame offset, which holds only for a routine kept whole, as generated
 * routines are.) */
#define VX_OFF VX_EXC_OFFSET(8)
static VX_ROUTINE VexaObject *vx_release_unwinding(
    VexaObject *obj, VexaObject *pending, VexaObject *vx_exc) {
    RuntimeUnlockObject(obj);
    VX_CHECK(vx_raised);
    return pending;
vx_raised: __attribute__((unused));
    VX_LANDING();
    RuntimeUnlockObject(pending);
    return VX_TAKE_EXC(vx_exc);
}
#undef VX_OFF

/* Currency × Currency: both are ten-thousandths. */
static __attribute__((noinline, unused)) int64_t vx_cur_mul(int64_t a, int64_t b) {
    return RuntimeMulSInt64(a, b) / 10000;
}

VEXA_STRING(vx_crlf_text, "\r\n");

/* Print: the text and a line end; an empty text is an empty line. */
static __attribute__((noinline, unused)) void vx_print(VexaString *s) {
    if (s && s->length) {
        RuntimeConsolePrint(s);
    } else {
        VexaObject *out = RuntimeGetStdOut();
        RuntimeStdOutputStreamWrite(out, VEXA_STR(vx_crlf_text));
        RuntimeUnlockObject(out);
    }
}

/* Chr: the character of a Unicode code point, as UTF-8 text (below 128,
 * one ASCII byte).  No character has a negative code, one above U+10FFFF
 * or a surrogate's: OutOfBoundsException. */
static __attribute__((noinline, unused)) VexaString *vx_chr(int32_t code) {
    unsigned char buf[4];
    uint32_t c = (uint32_t)code;
    if (code < 0 || c > 0x10FFFFu || (c >= 0xD800u && c <= 0xDFFFu)) {
        RaiseOutOfBoundsException();
        return 0;
    }
    if (c < 0x80u) {
        buf[0] = (unsigned char)c;
        return VEXABuildStringWithEncoding(buf, 1, VEXA_ENC_ASCII);
    }
    if (c < 0x800u) {
        buf[0] = (unsigned char)(0xC0u | (c >> 6));
        buf[1] = (unsigned char)(0x80u | (c & 0x3Fu));
        return VEXABuildStringWithEncoding(buf, 2, VEXA_ENC_UTF8);
    }
    if (c < 0x10000u) {
        buf[0] = (unsigned char)(0xE0u | (c >> 12));
        buf[1] = (unsigned char)(0x80u | ((c >> 6) & 0x3Fu));
        buf[2] = (unsigned char)(0x80u | (c & 0x3Fu));
        return VEXABuildStringWithEncoding(buf, 3, VEXA_ENC_UTF8);
    }
    buf[0] = (unsigned char)(0xF0u | (c >> 18));
    buf[1] = (unsigned char)(0x80u | ((c >> 12) & 0x3Fu));
    buf[2] = (unsigned char)(0x80u | ((c >> 6) & 0x3Fu));
    buf[3] = (unsigned char)(0x80u | (c & 0x3Fu));
    return VEXABuildStringWithEncoding(buf, 4, VEXA_ENC_UTF8);
}

/* Str of a Color: "&h" and six hexadecimal digits. */
static __attribute__((noinline, unused)) VexaString *vx_color_text(uint32_t c) {
    unsigned char buf[8];
    static const char digits[] = "0123456789ABCDEF";
    int i;
    buf[0] = '&';
    buf[1] = 'h';
    for (i = 0; i < 6; ++i) buf[2 + i] = (unsigned char)digits[(c >> (20 - 4 * i)) & 15];
    return VEXABuildStringWithEncoding(buf, 8, VEXA_ENC_ASCII);
}

#endif
