/* Loaded into the program started by a test (LD_PRELOAD): every fsync of a folder fails
 * with the errno value named in ZUD_TEST_FOLDER_SYNC_ERRNO, as on a network or FUSE share
 * that cannot sync folders (EINVAL) or fails to (EIO). Files sync as they do. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

int fsync(int fd) {
    static int (*real_fsync)(int) = NULL;
    if (real_fsync == NULL) {
        real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    }
    const char* wanted = getenv("ZUD_TEST_FOLDER_SYNC_ERRNO");
    struct stat info;
    if (wanted != NULL && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = atoi(wanted);
        return -1;
    }
    return real_fsync(fd);
}
