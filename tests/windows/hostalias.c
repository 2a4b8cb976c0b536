// Preloaded into a program under Wine: the system's resolver answers for one more name, HOST_ALIAS,
// with 127.0.0.1, as a line in the hosts file would, and only when the name is asked for exactly
// as HOST_ALIAS spells it. Every other name is the system's own.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    typedef int (*Resolver)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static Resolver system = NULL;
    if (!system)
        system = (Resolver)dlsym(RTLD_NEXT, "getaddrinfo");
    const char* alias = getenv("HOST_ALIAS");
    if (node && alias && strcmp(node, alias) == 0)
        node = "127.0.0.1";
    return system(node, service, hints, result);
}
