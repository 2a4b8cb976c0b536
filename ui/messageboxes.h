#pragma once

#include <QString>

#include <exception>

class QWidget;

// The two kinds of box the program shows. Both are modal and return when the user closes them;
// timers and datagrams go on being handled meanwhile.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // The exception report: the error icon, one OK button.
    virtual void showError(const QString& title, const QString& text) = 0;
    // The information message: no icon, one "OK" button.
    virtual void showMessage(const QString& title, const QString& text) = 0;
};

// The boxes as the user sees them, on Qt's message box.
class QtMessageBoxes final : public MessageBoxes
{
public:
    void showError(const QString& title, const QString& text) override;
    void showMessage(const QString& title, const QString& text) override;
};

// The text of the exception report: the failure's message, with a full stop added
// when it ends in a character above '.' (a letter, a digit, a colon, ...).
QString reportText(const std::exception& e);
QString withFullStop(const QString& message);
