#include "socketerror.h"

#include "wsaerror.h"

EIdSocketError::EIdSocketError(int lastError)
    : Exception(QString::fromStdString(socketErrorMessageUtf8(lastError))), m_lastError(lastError)
{}

EIdCouldNotBindSocket::EIdCouldNotBindSocket()
    : Exception(
          QStringLiteral("Socket konnte nicht gebunden werden. Adresse und Port werden bereits verwendet."))
{}

QString socketErrorText(int wsaError)
{
    return QString::fromStdString(socketErrorTextUtf8(wsaError));
}
