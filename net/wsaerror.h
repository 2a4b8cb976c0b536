#pragma once

// Windows Sockets error numbers and their German texts, without Qt: the endpoint's socket layer
// numbers every failure this way on every system, and the Windows test program links it.

#include <string>

namespace WsaError {
constexpr int AccessDenied = 10013;        // WSAEACCES, e.g. a broadcast send on a socket without broadcast
constexpr int WouldBlock = 10035;          // WSAEWOULDBLOCK: nothing to read
constexpr int MessageTooLong = 10040;      // WSAEMSGSIZE: a datagram longer than the buffer, dropped whole
constexpr int AddressInUse = 10048;        // WSAEADDRINUSE
constexpr int AddressNotAvailable = 10049; // WSAEADDRNOTAVAIL, e.g. a send to 0.0.0.0 or to port 0
constexpr int HostNotFound = 11001;        // WSAHOST_NOT_FOUND
constexpr int NoData = 11004;              // WSANO_DATA: the name exists but has no address
} // namespace WsaError

// "Socket-Fehler # <number>", CR LF, and the German text for the number (UTF-8; no text for a
// number without one).
std::string socketErrorMessageUtf8(int wsaError);

// The Windows Sockets number for a POSIX errno value (on Windows the number is returned as it is).
int wsaErrorFromErrno(int posixErrno);

// The Windows Sockets number for a getaddrinfo() failure (EAI_NONAME gives 11001 "host not
// found", EAI_AGAIN 11002, ...); errnoValue is used for EAI_SYSTEM. On Windows getaddrinfo()
// already gives the Windows Sockets number, which is returned as it is.
int wsaErrorFromGai(int gaiError, int errnoValue);
