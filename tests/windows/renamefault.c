// Preloaded into Wine: the first RENAME_FAULTS renames of a new settings file ("vindrel.ini." and
// six letters) onto "vindrel.ini" fail with EACCES, as on Windows when a virus scanner or the
// search indexer holds the new file open while ReplaceFileW moves it into place. Every other
// rename, and every one after those, is the system's own.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

static int faultsLeft = -1; // Wine's server runs on one thread

static const char* baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static int mustFail(const char* from, const char* to)
{
    const char* fromName = baseName(from);
    if (strcmp(baseName(to), "vindrel.ini") != 0 || strncmp(fromName, "vindrel.ini.", 12) != 0 ||
        strlen(fromName) != 18)
        return 0;
    if (faultsLeft < 0) {
        const char* count = getenv("RENAME_FAULTS");
        faultsLeft = count ? atoi(count) : 0;
    }
    if (faultsLeft == 0)
        return 0;
    --faultsLeft;
    errno = EACCES;
    return 1;
}

int rename(const char* from, const char* to)
{
    if (mustFail(from, to))
        return -1;
    int (*next)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (mustFail(from, to))
        return -1;
    int (*next)(int, const char*, int, const char*) =
        (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    if (mustFail(from, to))
        return -1;
    int (*next)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    return next(fromDir, from, toDir, to, flags);
}
