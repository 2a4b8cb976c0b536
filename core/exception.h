#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The failures the program reports to the user. Every one carries the text that the user sees.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);

    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};
