#include "messageboxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "exception.h"

namespace {

void runBox(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace

void QtMessageBoxes::showError(const QString& title, const QString& text)
{
    runBox(QMessageBox::Critical, title, text, QApplication::activeWindow());
}

void QtMessageBoxes::showMessage(const QString& title, const QString& text)
{
    runBox(QMessageBox::NoIcon, title, text, nullptr); // centred on the screen
}

QString withFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString reportText(const std::exception& e)
{
    if (const auto* ours = dynamic_cast<const Exception*>(&e))
        return withFullStop(ours->message());
    return withFullStop(QString::fromLocal8Bit(e.what()));
}
