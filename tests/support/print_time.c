/* Prints what time() returns, both as its result and through its pointer
 * argument, as "<result> <stored>": lets the tests see the fixedtime shim. */
#include <stdio.h>
#include <time.h>

int main(void) {
    time_t stored = 0;
    const time_t result = time(&stored);
    printf("%lld %lld\n", (long long)result, (long long)stored);
    return 0;
}
