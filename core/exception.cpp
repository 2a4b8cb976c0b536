/*
 * Converts the text once, so what() cannot fail.
 */
#include "exception.h"

// m_utf8 reads m_message, which must stay declared first.
Exception::Exception(QString message, std::shared_ptr<const Exception> inner)
    : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_inner(std::move(inner))
{}
