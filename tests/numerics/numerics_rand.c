/* The dump's own rand and srand, which take the place of the C library's in
 * both the native and the WebAssembly build, so that both see the same
 * sequence of draws: a 64-bit linear congruential generator (multiplier
 * 6364136223846793005, increment 1442695040888963407, as in Knuth's MMIX),
 * of whose state rand returns bits 33 ... 63 (0 ... 2^31 - 1). srand(s) sets
 * the state to s. Every call of rand is counted, so that the dump can check
 * that these functions, and not the library's, were called. */
#include "numerics_rand.h"

static unsigned long long state = 1;
static unsigned long long draws = 0;

int rand(void) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    ++draws;
    return (int)(state >> 33);
}

void srand(unsigned seed) { state = seed; }

unsigned long long numericsRandDraws(void) { return draws; }
