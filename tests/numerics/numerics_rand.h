/* The count of calls of the dump's own rand (numerics_rand.c) so far. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
unsigned long long numericsRandDraws(void);
#ifdef __cplusplus
}
#endif
