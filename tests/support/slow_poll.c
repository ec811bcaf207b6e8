/* A preloadable shim that makes poll() slow to report a socket writable:
 * whenever the real poll() says a descriptor may be written but not that
 * it may be read or has hung up, it sleeps 100 ms before returning. Xlib
 * (through xcb) polls its connection before each write, so this widens the
 * moment between "the socket is writable" and the write itself. An X
 * server that dies in that moment is then met by a write to a closed
 * socket, which raises SIGPIPE unless the program ignores it: the tests use
 * this to catch a lost display ending a program by that signal instead of
 * through the kit's own handler. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <unistd.h>

typedef int (*PollFunction)(struct pollfd*, nfds_t, int);

enum { kWritableDelayUs = 100000 };

int poll(struct pollfd* fds, nfds_t count, int timeout) {
    static PollFunction realPoll = NULL;
    int ready;
    nfds_t i;
    if (realPoll == NULL) {
        /* POSIX allows this conversion of dlsym's result. */
        *(void**)(&realPoll) = dlsym(RTLD_NEXT, "poll");
    }
    if (realPoll == NULL) {
        errno = ENOSYS;
        return -1;
    }
    ready = realPoll(fds, count, timeout);
    for (i = 0; i < count; ++i) {
        const short seen = fds[i].revents;
        if ((seen & POLLOUT) && !(seen & (POLLIN | POLLHUP | POLLERR))) {
            usleep(kWritableDelayUs);
            break;
        }
    }
    return ready;
}
