#pragma once

#include "exception.h"
#include "wsaerror.h" // the numbers and the texts, without Qt

// A failure of the system's socket layer, numbered as Windows Sockets numbers it (10013, 11001,
// ...). The message is "Socket-Fehler # <number>", CR LF, and the German text for the number
// (nothing for a number without a text).
class SocketError : public Exception
{
public:
    explicit SocketError(int lastError);
    int lastError() const { return m_lastError; }

private:
    int m_lastError;
};

// The endpoint could not bind one of its sockets, whatever the cause.
class BindError : public Exception
{
public:
    BindError();
};
