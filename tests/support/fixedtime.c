/* A preloadable shim that freezes time(): when NOISE_FIXED_TIME holds an
 * integer, time() returns it (and stores it through its argument), so a
 * program that seeds its random numbers with srand(time(0)) draws the same
 * numbers on every run. Without the variable the real time() answers. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <time.h>

typedef time_t (*TimeFunction)(time_t*);

/* The fixed value, or 0 with *ok cleared when the variable is absent or is
 * not a whole decimal integer. */
static time_t fixedTime(int* ok) {
    const char* text = getenv("NOISE_FIXED_TIME");
    char* end = NULL;
    long long value;
    *ok = 0;
    if (text == NULL || *text == '\0') return 0;
    errno = 0;
    value = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return 0;
    *ok = 1;
    return (time_t)value;
}

time_t time(time_t* out) {
    int ok = 0;
    const time_t fixed = fixedTime(&ok);
    if (ok) {
        if (out != NULL) *out = fixed;
        return fixed;
    }
    {
        static TimeFunction real = NULL;
        if (real == NULL) {
            /* POSIX allows this conversion of dlsym's result. */
            *(void**)(&real) = dlsym(RTLD_NEXT, "time");
        }
        if (real != NULL) return real(out);
    }
    {
        /* No next definition: read the clock directly. */
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        if (out != NULL) *out = now.tv_sec;
        return now.tv_sec;
    }
}
