/* Loaded into the program started by a test (LD_PRELOAD): the first fsync of a file whose
 * name starts with ZUD_TEST_HOLD_PREFIX holds the thread that writes it there, its bytes
 * under their temporary name: the file ZUD_TEST_HOLD_MARK is created, then the sync waits
 * for a byte on the FIFO ZUD_TEST_HOLD_FIFO before it goes on. Every other fsync runs as
 * it does. The test ends the program while the write is held. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* g_prefix;
static const char* g_mark;
static const char* g_fifo;
static int g_held;

__attribute__((constructor)) static void read_settings(void) {
    g_prefix = getenv("ZUD_TEST_HOLD_PREFIX");
    g_mark = getenv("ZUD_TEST_HOLD_MARK");
    g_fifo = getenv("ZUD_TEST_HOLD_FIFO");
}

/* Whether the file open as `fd` has a name that starts with the prefix. */
static int is_held_file(int fd) {
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) {
        return 0;
    }
    path[n] = '\0';
    const char* name = strrchr(path, '/');
    name = name != NULL ? name + 1 : path;
    return strncmp(name, g_prefix, strlen(g_prefix)) == 0;
}

int fsync(int fd) {
    static int (*real_fsync)(int) = NULL;
    if (real_fsync == NULL) {
        real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    }
    if (g_prefix != NULL && g_mark != NULL && g_fifo != NULL && is_held_file(fd) &&
        !__atomic_exchange_n(&g_held, 1, __ATOMIC_SEQ_CST)) {
        /* Opened for reading and writing, the FIFO has a writer of its own: the read waits
         * for the test's byte, never for a writer to come. */
        const int release = open(g_fifo, O_RDWR | O_CLOEXEC);
        const int mark = open(g_mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (mark >= 0) {
            close(mark);
        }
        char byte = 0;
        while (release >= 0 && read(release, &byte, 1) < 0 && errno == EINTR) {
        }
        if (release >= 0) {
            close(release);
        }
    }
    return real_fsync(fd);
}
