#include "socketerror.h"

#include "wsaerror.h"

SocketError::SocketError(int lastError)
    : Exception(QString::fromStdString(socketErrorMessageUtf8(lastError))), m_lastError(lastError)
{}

BindError::BindError()
    : Exception(
          QStringLiteral("Socket konnte nicht gebunden werden. Adresse und Port werden bereits verwendet."))
{}
