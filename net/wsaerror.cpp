#include "wsaerror.h"

#ifndef _WIN32
#include <cerrno>
#include <netdb.h>
#endif

namespace {

// The German text (UTF-8) for a Windows Sockets error number; empty for a number without one.
std::string socketErrorTextUtf8(int wsaError)
{
    switch (wsaError) {
    case 10013: return "Zugriff verweigert.";
    case 10049: return "Angeforderte Adresse kann nicht zugewiesen werden.";
    case 10051: return "Netzwerk ist nicht erreichbar.";
    case 10065: return "Keine Route zum Host.";
    case 11001: return "Host nicht gefunden.";
    default: return {};
    }
}

} // namespace

std::string socketErrorMessageUtf8(int wsaError)
{
    return "Socket-Fehler # " + std::to_string(wsaError) + "\r\n" + socketErrorTextUtf8(wsaError);
}

#ifndef _WIN32
int wsaErrorFromErrno(int e)
{
    switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return e;
    }
}

int wsaErrorFromGai(int gaiError, int errnoValue)
{
    switch (gaiError) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return 11001; // host not found
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
    case EAI_FAMILY: return 10047;
    case EAI_MEMORY: return 10055;
    case EAI_SERVICE: return 10109;
    case EAI_SOCKTYPE: return 10044;
    case EAI_SYSTEM: return wsaErrorFromErrno(errnoValue);
    default: return 11003;
    }
}
#else
int wsaErrorFromErrno(int e)
{
    return e;
}

int wsaErrorFromGai(int gaiError, int)
{
    return gaiError;
}
#endif
