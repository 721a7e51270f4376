// Argon2id (RFC 9106, version 0x13) for WebAssembly with 128-bit SIMD: the compression
// function works on two 64-bit words at a time, as the x86 SSE builds of the reference code
// do. Freestanding: no C library; the caller lays the inputs and the block memory out in
// this module's linear memory and wipes all of it after each hash.
#include <stddef.h>
#include <stdint.h>
#include <wasm_simd128.h>

// 128 words of 8 bytes make a block of 1 KiB, the same memory as the 64 vectors of 16 bytes below.
#define BLOCK_WORDS 128
#define BLOCK_VECS 64
#define SYNC_POINTS 4
#define ADDRESSES_IN_BLOCK 128
#define ARGON2_VERSION 0x13
#define ARGON2_TYPE_ID 2

typedef struct {
    uint64_t v[BLOCK_WORDS];
} block;

static void copy_bytes(uint8_t* to, const uint8_t* from, size_t n) {
    for (size_t i = 0; i < n; i++) to[i] = from[i];
}

// The volatile pointer keeps the compiler from dropping these writes when the buffer is not read
// again, which is the usual case for a wipe.
static void zero_bytes(uint8_t* to, size_t n) {
    volatile uint8_t* p = to;
    for (size_t i = 0; i < n; i++) p[i] = 0;
}

static void store32(uint8_t* p, uint32_t w) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(w >> (8 * i));
}

// Reads little-endian one byte at a time, so the pointer needs no alignment.
static uint64_t load64(const uint8_t* p) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; i--) w = (w << 8) | p[i];
    return w;
}

static void store64(uint8_t* p, uint64_t w) {
    for (int i = 0; i < 8; i++) p[i] = (uint8_t)(w >> (8 * i));
}

// ---- BLAKE2b, for the start and the end of the hash ----

static const uint64_t blake2b_iv[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// One row per round. The last two rows repeat the first two, so the round number can be the index
// without a modulo.
static const uint8_t blake2b_sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// `h` is the running hash, `t` the number of input bytes compressed so far, and `buf` holds up to
// one block that is still waiting. Set it up with blake2b_init before each hash, because
// blake2b_final wipes it.
typedef struct {
    uint64_t h[8];
    uint64_t t;
    uint8_t buf[128];
    size_t buflen;
    size_t outlen;
} blake2b_state;

// `c` must be from 1 to 63: a count of 0 would shift by 64, which C leaves undefined.
static uint64_t rotr64(uint64_t w, unsigned c) {
    return (w >> c) | (w << (64 - c));
}

// Mixes one 128-byte block into s->h. The caller must already have added the block's input bytes
// to s->t, and passes last = 1 for the closing block alone.
static void blake2b_compress(blake2b_state* s, const uint8_t* in, int last) {
    uint64_t m[16], v[16];
    for (int i = 0; i < 16; i++) m[i] = load64(in + 8 * i);
    for (int i = 0; i < 8; i++) {
        v[i] = s->h[i];
        v[i + 8] = blake2b_iv[i];
    }
    // The counter belongs in v[12] and v[13]. A 64-bit byte count fills just the first, so v[13]
    // keeps its initial value.
    v[12] ^= s->t;
    if (last) v[14] = ~v[14];
// Step i of round r takes two message words through the permutation table: round 1, step 0 uses
// m[14] and m[10].
#define B2G(r, i, a, b, c, d)                       \
    do {                                            \
        a = a + b + m[blake2b_sigma[r][2 * i]];     \
        d = rotr64(d ^ a, 32);                      \
        c = c + d;                                  \
        b = rotr64(b ^ c, 24);                      \
        a = a + b + m[blake2b_sigma[r][2 * i + 1]]; \
        d = rotr64(d ^ a, 16);                      \
        c = c + d;                                  \
        b = rotr64(b ^ c, 63);                      \
    } while (0)
    // The first four steps mix the columns of the 4x4 state, the last four its diagonals. Within
    // each group the steps touch separate words.
    for (int r = 0; r < 12; r++) {
        B2G(r, 0, v[0], v[4], v[8], v[12]);
        B2G(r, 1, v[1], v[5], v[9], v[13]);
        B2G(r, 2, v[2], v[6], v[10], v[14]);
        B2G(r, 3, v[3], v[7], v[11], v[15]);
        B2G(r, 4, v[0], v[5], v[10], v[15]);
        B2G(r, 5, v[1], v[6], v[11], v[12]);
        B2G(r, 6, v[2], v[7], v[8], v[13]);
        B2G(r, 7, v[3], v[4], v[9], v[14]);
    }
#undef B2G
    for (int i = 0; i < 8; i++) s->h[i] ^= v[i] ^ v[i + 8];
    // Both arrays hold values derived from the input, which can be the password, so they are
    // cleared from the stack.
    zero_bytes((uint8_t*)m, sizeof m);
    zero_bytes((uint8_t*)v, sizeof v);
}

static void blake2b_init(blake2b_state* s, size_t outlen) {
    for (int i = 0; i < 8; i++) s->h[i] = blake2b_iv[i];
    // `outlen` must be from 1 to 64 and takes the lowest byte: for 64 the value is 0x01010040.
    // Digests of different lengths are thus unrelated, not cut from one another.
    s->h[0] ^= 0x01010000ULL ^ outlen;  // no key, fanout and depth 1
    s->t = 0;
    s->buflen = 0;
    s->outlen = outlen;
}

// Feeding 200 bytes fills the buffer, compresses it with t = 128 and leaves 72 waiting. Exactly
// 128 bytes stay in the buffer for blake2b_final. With n = 0 the input pointer is not read.
static void blake2b_update(blake2b_state* s, const uint8_t* in, size_t n) {
    while (n > 0) {
        // A full buffer is compressed only once more input follows: the last block is final.
        if (s->buflen == 128) {
            s->t += 128;
            blake2b_compress(s, s->buf, 0);
            s->buflen = 0;
        }
        size_t take = 128 - s->buflen;
        if (take > n) take = n;
        copy_bytes(s->buf + s->buflen, in, take);
        s->buflen += take;
        in += take;
        n -= take;
    }
}

static void blake2b_final(blake2b_state* s, uint8_t* out) {
    // Only real input is counted, not the zero padding added next.
    s->t += s->buflen;
    for (size_t i = s->buflen; i < 128; i++) s->buf[i] = 0;
    blake2b_compress(s, s->buf, 1);
    uint8_t full[64];
    for (int i = 0; i < 8; i++) store64(full + 8 * i, s->h[i]);
    copy_bytes(out, full, s->outlen);
    zero_bytes(full, sizeof full);
    zero_bytes((uint8_t*)s, sizeof *s);
}

static void blake2b_update32(blake2b_state* s, uint32_t w) {
    uint8_t b[4];
    store32(b, w);
    blake2b_update(s, b, 4);
}

// H': BLAKE2b stretched to any length.
static void blake2b_long(uint8_t* out, uint32_t outlen, const uint8_t* in, size_t inlen) {
    blake2b_state s;
    // Short outputs need a single digest. The requested length is hashed ahead of the input in
    // both branches.
    if (outlen <= 64) {
        blake2b_init(&s, outlen);
        blake2b_update32(&s, outlen);
        blake2b_update(&s, in, inlen);
        blake2b_final(&s, out);
        return;
    }
    uint8_t v[64];
    blake2b_init(&s, 64);
    blake2b_update32(&s, outlen);
    blake2b_update(&s, in, inlen);
    blake2b_final(&s, v);
    // Each 64-byte digest gives its first 32 bytes to the output, while all 64 feed the next
    // digest.
    copy_bytes(out, v, 32);
    out += 32;
    uint32_t left = outlen - 32;
    // For 1024 bytes, 992 are left here; 29 rounds of 32 bring that to 64, and the last digest
    // supplies those. After the loop `left` is between 33 and 64, which one digest can cover.
    while (left > 64) {
        blake2b_init(&s, 64);
        // `v` can be both input and output because the update copies it into the state before the
        // final call writes it.
        blake2b_update(&s, v, 64);
        blake2b_final(&s, v);
        copy_bytes(out, v, 32);
        out += 32;
        left -= 32;
    }
    blake2b_init(&s, left);
    blake2b_update(&s, v, 64);
    blake2b_final(&s, out);
    zero_bytes(v, sizeof v);
}

// ---- the compression function, two words per vector ----

static inline v128_t blamka(v128_t x, v128_t y) {
    // x + y + 2 * lo32(x) * lo32(y), per 64-bit lane
    v128_t xl = wasm_i32x4_shuffle(x, x, 0, 2, 0, 2);
    v128_t yl = wasm_i32x4_shuffle(y, y, 0, 2, 0, 2);
    // The shuffles moved the low halves of both lanes to the front, where this multiplies them
    // into full 64-bit products. For x = 3 and y = 5 the lane result is 3 + 5 + 2 * 15 = 38.
    v128_t z = wasm_u64x2_extmul_low_u32x4(xl, yl);
    return wasm_i64x2_add(wasm_i64x2_add(x, y), wasm_i64x2_add(z, z));
}

static inline v128_t rotr32(v128_t x) {
    return wasm_i32x4_shuffle(x, x, 1, 0, 3, 2);
}
// Lanes are little-endian, so turning right by 24 bits moves byte 3 to position 0. Rotations by
// whole bytes need just one shuffle this way.
static inline v128_t rotr24(v128_t x) {
    return wasm_i8x16_shuffle(x, x, 3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
}
static inline v128_t rotr16(v128_t x) {
    return wasm_i8x16_shuffle(x, x, 2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
}
static inline v128_t rotr63(v128_t x) {
    // Right by 63 equals left by 1: x + x shifts left by one, and the shift brings the top bit
    // back in at the bottom.
    return wasm_v128_xor(wasm_u64x2_shr(x, 63), wasm_i64x2_add(x, x));
}

// First half of the mixing step, with rotations 32 and 24; G2 is the second half with 16 and 63.
// Two sets of vectors go side by side, so four columns are done at once.
#define G1(A0, B0, C0, D0, A1, B1, C1, D1)  \
    do {                                    \
        A0 = blamka(A0, B0);                \
        A1 = blamka(A1, B1);                \
        D0 = rotr32(wasm_v128_xor(D0, A0)); \
        D1 = rotr32(wasm_v128_xor(D1, A1)); \
        C0 = blamka(C0, D0);                \
        C1 = blamka(C1, D1);                \
        B0 = rotr24(wasm_v128_xor(B0, C0)); \
        B1 = rotr24(wasm_v128_xor(B1, C1)); \
    } while (0)

#define G2(A0, B0, C0, D0, A1, B1, C1, D1)  \
    do {                                    \
        A0 = blamka(A0, B0);                \
        A1 = blamka(A1, B1);                \
        D0 = rotr16(wasm_v128_xor(D0, A0)); \
        D1 = rotr16(wasm_v128_xor(D1, A1)); \
        C0 = blamka(C0, D0);                \
        C1 = blamka(C1, D1);                \
        B0 = rotr63(wasm_v128_xor(B0, C0)); \
        B1 = rotr63(wasm_v128_xor(B1, C1)); \
    } while (0)

// A row of four words held in two vectors, (x0, x1 | y0, y1), turned by one word: left gives
// (x1, y0 | y1, x0), right gives (y1, x0 | x1, y0).
static inline void turn_left(v128_t* x, v128_t* y) {
    // Takes the upper word of the first vector and the lower word of the second. The result waits
    // in `a` because the next line still needs the old *x.
    v128_t a = wasm_i64x2_shuffle(*x, *y, 1, 2);
    *y = wasm_i64x2_shuffle(*y, *x, 1, 2);
    *x = a;
}
static inline void turn_right(v128_t* x, v128_t* y) {
    v128_t a = wasm_i64x2_shuffle(*y, *x, 1, 2);
    *y = wasm_i64x2_shuffle(*x, *y, 1, 2);
    *x = a;
}
// Exchanging the two vectors turns a row by two words, which is the same in either direction.
static inline void swap(v128_t* x, v128_t* y) {
    v128_t a = *x;
    *x = *y;
    *y = a;
}

// Rows B, C and D turned by one, two and three words, so that the diagonal step is
// column-wise again; then turned back.
#define DIAGONALIZE(B0, C0, D0, B1, C1, D1) \
    do {                                    \
        turn_left(&B0, &B1);                \
        swap(&C0, &C1);                     \
        turn_right(&D0, &D1);               \
    } while (0)

#define UNDIAGONALIZE(B0, C0, D0, B1, C1, D1) \
    do {                                      \
        turn_right(&B0, &B1);                 \
        swap(&C0, &C1);                       \
        turn_left(&D0, &D1);                  \
    } while (0)

// Works on 16 words in eight vectors, two per row A to D. Note that the arguments here go row by
// row, while G1 and G2 take one half of each row and then the other.
#define ROUND(A0, A1, B0, B1, C0, C1, D0, D1)  \
    do {                                       \
        G1(A0, B0, C0, D0, A1, B1, C1, D1);    \
        G2(A0, B0, C0, D0, A1, B1, C1, D1);    \
        DIAGONALIZE(B0, C0, D0, B1, C1, D1);   \
        G1(A0, B0, C0, D0, A1, B1, C1, D1);    \
        G2(A0, B0, C0, D0, A1, B1, C1, D1);    \
        UNDIAGONALIZE(B0, C0, D0, B1, C1, D1); \
    } while (0)

// next = G(prev, ref), XORed into next's old content from the second pass on.
static void fill_block(const block* prev, const block* ref, block* next, int with_xor) {
    // `next` is written after the last read of `prev` and `ref`, so it may be the same block as
    // one of them. next_addresses relies on this.
    v128_t state[BLOCK_VECS];
    v128_t keep[BLOCK_VECS];
    const v128_t* p = (const v128_t*)prev->v;
    const v128_t* r = (const v128_t*)ref->v;
    v128_t* n = (v128_t*)next->v;
    for (int i = 0; i < BLOCK_VECS; i++) {
        state[i] = wasm_v128_xor(wasm_v128_load(p + i), wasm_v128_load(r + i));
        // Saved for the closing XOR, which makes the step hard to invert. With with_xor set, the
        // old content of `next` joins in here, before it is overwritten.
        keep[i] = with_xor ? wasm_v128_xor(state[i], wasm_v128_load(n + i)) : state[i];
    }
    // Treats the block as an 8x8 grid of vectors and mixes each row; the loop after it mixes each
    // column, so that every word can affect the whole block.
    for (int i = 0; i < 8; i++) {
        ROUND(state[8 * i + 0], state[8 * i + 1], state[8 * i + 2], state[8 * i + 3],
              state[8 * i + 4], state[8 * i + 5], state[8 * i + 6], state[8 * i + 7]);
    }
    for (int i = 0; i < 8; i++) {
        ROUND(state[8 * 0 + i], state[8 * 1 + i], state[8 * 2 + i], state[8 * 3 + i],
              state[8 * 4 + i], state[8 * 5 + i], state[8 * 6 + i], state[8 * 7 + i]);
    }
    for (int i = 0; i < BLOCK_VECS; i++) wasm_v128_store(n + i, wasm_v128_xor(keep[i], state[i]));
}

// ---- filling the memory ----

typedef struct {
    // Lanes lie one after another: block i of lane l is at l * lane_length + i. A lane has four
    // segments of segment_length blocks.
    block* memory;
    uint32_t passes;
    uint32_t lanes;
    uint32_t memory_blocks;
    uint32_t segment_length;
    uint32_t lane_length;
} instance;

static void zero_block(block* b) {
    for (int i = 0; i < BLOCK_WORDS; i++) b->v[i] = 0;
}

static void next_addresses(block* address, block* input, const block* zero) {
    // The counter goes up before use, so the first address block is made from 1. Each call yields
    // 128 addresses.
    input->v[6]++;
    fill_block(zero, input, address, 0);
    fill_block(zero, address, address, 0);
}

// Turns 32 pseudo-random bits into a block position within the reference lane. `area` counts the
// blocks that may be referenced: those already written and, in the same lane, not the one directly
// before the current block.
static uint32_t index_alpha(const instance* in, uint32_t pass, uint32_t slice, uint32_t index,
                            uint32_t pseudo_rand, int same_lane) {
    uint32_t area;
    if (pass == 0) {
        if (slice == 0) {
            // The first slice starts at index 2, so the area is at least 1.
            area = index - 1;
        } else if (same_lane) {
            area = slice * in->segment_length + index - 1;
        } else {
            // The -1 wraps in unsigned arithmetic and so subtracts one: the first block of a
            // segment may not use the other lane's newest block.
            area = slice * in->segment_length + (index == 0 ? -1 : 0);
        }
    } else if (same_lane) {
        // Later passes can reach the other three segments plus what this segment has already
        // rewritten: with a lane of 16, segments of 4 and index 2 the area is 13.
        area = in->lane_length - in->segment_length + index - 1;
    } else {
        area = in->lane_length - in->segment_length + (index == 0 ? -1 : 0);
    }
    uint64_t rel = pseudo_rand;
    // Squaring favours recent blocks. With area 100 and pseudo_rand 2^31, `rel` becomes 2^30, a
    // quarter, and the position is 100 - 1 - 25 = 74. A value of 0 gives 99, the newest. The
    // products need 64 bits.
    rel = (rel * rel) >> 32;
    rel = area - 1 - (((uint64_t)area * rel) >> 32);
    uint32_t start = 0;
    // After the first pass the window opens at the segment following the current one, the oldest
    // content, and the modulo below wraps it around the lane.
    if (pass != 0) start = slice == SYNC_POINTS - 1 ? 0 : (slice + 1) * in->segment_length;
    return (uint32_t)((start + rel) % in->lane_length);
}

static void fill_segment(const instance* in, uint32_t pass, uint32_t lane, uint32_t slice) {
    block address, input, zero;
    // The first half of the first pass picks references from counters alone, so its memory
    // accesses do not depend on the password. After that the previous block decides.
    const int data_independent = pass == 0 && slice < SYNC_POINTS / 2;
    if (data_independent) {
        zero_block(&zero);
        zero_block(&input);
        input.v[0] = pass;
        input.v[1] = lane;
        input.v[2] = slice;
        input.v[3] = in->memory_blocks;
        input.v[4] = in->passes;
        input.v[5] = ARGON2_TYPE_ID;
    }
    uint32_t start = 0;
    if (pass == 0 && slice == 0) {
        start = 2;  // the first two blocks of each lane come from the start hash
        // The loop starts at i = 2 here and would not reach a multiple of 128 before needing
        // addresses, so the first set is made now.
        if (data_independent) next_addresses(&address, &input, &zero);
    }
    uint32_t curr = lane * in->lane_length + slice * in->segment_length + start;
    // The first block of a lane follows the lane's last block, as in a ring.
    uint32_t prev = curr % in->lane_length == 0 ? curr + in->lane_length - 1 : curr - 1;
    for (uint32_t i = start; i < in->segment_length; i++, curr++, prev++) {
        // Restores the step after that wrap: in a lane of 16, curr 0 has prev 15, and the
        // increment would make it 16 for curr 1 where 0 is needed.
        if (curr % in->lane_length == 1) prev = curr - 1;
        uint64_t pseudo_rand;
        if (data_independent) {
            if (i % ADDRESSES_IN_BLOCK == 0) next_addresses(&address, &input, &zero);
            pseudo_rand = address.v[i % ADDRESSES_IN_BLOCK];
        } else {
            pseudo_rand = in->memory[prev].v[0];
        }
        // The upper half of the word picks the lane, the lower half the block in it. In the very
        // first slice other lanes have no finished segment yet, so the own lane is used.
        uint32_t ref_lane = (uint32_t)((pseudo_rand >> 32) % in->lanes);
        if (pass == 0 && slice == 0) ref_lane = lane;
        uint32_t ref_index =
            index_alpha(in, pass, slice, i, (uint32_t)pseudo_rand, ref_lane == lane);
        block* ref = in->memory + (size_t)in->lane_length * ref_lane + ref_index;
        fill_block(in->memory + prev, ref, in->memory + curr, pass != 0);
    }
    zero_bytes((uint8_t*)&address, sizeof address);
    zero_bytes((uint8_t*)&input, sizeof input);
}

/**
 * Argon2id of the given inputs into out[0..outlen). `memory` must hold `m` KiB rounded down to a
 * multiple of 4 * p, at least 8 * p KiB, and be 16-byte aligned. Returns 0, or 1 for costs
 * outside what Argon2 defines.
 */
__attribute__((export_name("argon2id"))) int argon2id(
    uint32_t t, uint32_t m, uint32_t p, const uint8_t* pwd, uint32_t pwdlen, const uint8_t* salt,
    uint32_t saltlen, const uint8_t* secret, uint32_t secretlen, const uint8_t* ad, uint32_t adlen,
    uint8_t* out, uint32_t outlen, block* memory) {
    // Checking p before the last test matters: with p at most 0xFFFFFF, 8 * p cannot overflow 32
    // bits.
    if (t < 1 || p < 1 || p > 0xFFFFFF || outlen < 4 || m < 8 * p) return 1;
    instance in;
    in.memory = memory;
    in.passes = t;
    in.lanes = p;
    // Rounds the memory down to whole segments: m = 35 with p = 1 gives segments of 8 and 32
    // blocks in all. The hash below takes m as given, so 35 and 32 use equal memory but yield
    // different results.
    in.segment_length = m / (SYNC_POINTS * p);
    in.memory_blocks = in.segment_length * SYNC_POINTS * p;
    in.lane_length = in.segment_length * SYNC_POINTS;

    // 64 bytes of hash, followed by room for the block number and lane number filled in below.
    uint8_t h0[72];
    blake2b_state s;
    blake2b_init(&s, 64);
    blake2b_update32(&s, p);
    blake2b_update32(&s, outlen);
    blake2b_update32(&s, m);
    blake2b_update32(&s, t);
    blake2b_update32(&s, ARGON2_VERSION);
    blake2b_update32(&s, ARGON2_TYPE_ID);
    // Each input is preceded by its length, so moving a byte from the end of one to the start of
    // the next changes the hash.
    blake2b_update32(&s, pwdlen);
    blake2b_update(&s, pwd, pwdlen);
    blake2b_update32(&s, saltlen);
    blake2b_update(&s, salt, saltlen);
    blake2b_update32(&s, secretlen);
    blake2b_update(&s, secret, secretlen);
    blake2b_update32(&s, adlen);
    blake2b_update(&s, ad, adlen);
    blake2b_final(&s, h0);

    for (uint32_t l = 0; l < p; l++) {
        // Seeds the first two blocks of each lane, which is why fill_segment starts at 2. The
        // bytes are later read as 64-bit words directly, which fits because WebAssembly memory is
        // little-endian.
        for (uint32_t k = 0; k < 2; k++) {
            store32(h0 + 64, k);
            store32(h0 + 68, l);
            blake2b_long((uint8_t*)memory[(size_t)l * in.lane_length + k].v, 1024, h0, 72);
        }
    }
    zero_bytes(h0, sizeof h0);

    // All lanes must finish a slice before the next begins, since index_alpha lets a block refer
    // to finished slices of other lanes. Lanes within a slice do not read each other's current
    // segment.
    for (uint32_t pass = 0; pass < t; pass++)
        for (uint32_t slice = 0; slice < SYNC_POINTS; slice++)
            for (uint32_t lane = 0; lane < p; lane++) fill_segment(&in, pass, lane, slice);

    // Folds the final block of every lane into that of lane 0. With p = 1 the loop does nothing.
    block* last = memory + in.lane_length - 1;
    for (uint32_t l = 1; l < p; l++) {
        const block* other = memory + (size_t)l * in.lane_length + in.lane_length - 1;
        for (int i = 0; i < BLOCK_WORDS; i++) last->v[i] ^= other->v[i];
    }
    blake2b_long(out, outlen, (const uint8_t*)last->v, 1024);
    return 0;
}
