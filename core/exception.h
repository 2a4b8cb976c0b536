#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>

// The failures the program reports to the user. Every one carries the text that the user sees,
// and may wrap the failure that caused it; the report shows the innermost text.
class Exception : public std::exception
{
public:
    explicit Exception(QString message, std::shared_ptr<const Exception> inner = {});

    const QString& message() const { return m_message; }
    const Exception* inner() const { return m_inner.get(); }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
    std::shared_ptr<const Exception> m_inner;
};
