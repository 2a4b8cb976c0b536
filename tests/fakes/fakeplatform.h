#pragma once

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include "messageboxes.h"
#include "monitorpower.h"
#include "powersource.h"
#include "tform1.h"

// Records every display power request.
class FakeMonitor final : public MonitorPower
{
public:
    void setPower(int state) override { requests.append(state); }
    QString backend() const override { return QStringLiteral("fake"); }
    QList<int> requests;
};

// A battery whose record the test sets.
class FakePower final : public PowerSource
{
public:
    PowerRecord read() override
    {
        ++reads;
        if (failNext) {
            failNext = false;
            throw std::runtime_error("power query failed");
        }
        return record;
    }
    PowerRecord record{0, 87};
    int reads = 0;
    bool failNext = false;
};

// Records what the boxes would show. While a box is "open", onShow runs (a test may spin an event
// loop there to keep the box open, as a real modal box would).
class FakeBoxes final : public MessageBoxes
{
public:
    struct Shown
    {
        bool error;
        QString title;
        QString text;
    };

    void showError(const QString& title, const QString& text) override { show(true, title, text); }
    void showMessage(const QString& title, const QString& text) override { show(false, title, text); }

    QList<Shown> shown;
    std::function<void(const Shown&)> onShow;

    QStringList errors() const
    {
        QStringList texts;
        for (const Shown& s : shown)
            if (s.error)
                texts << s.text;
        return texts;
    }

    // Keeps the next boxes open for ms, serving events meanwhile, as a modal box does.
    void stayOpenFor(int ms)
    {
        onShow = [ms](const Shown&) {
            QEventLoop loop;
            QTimer::singleShot(ms, &loop, &QEventLoop::quit);
            loop.exec();
        };
    }

private:
    void show(bool error, const QString& title, const QString& text)
    {
        shown.append({error, title, text});
        if (onShow)
            onShow(shown.last());
    }
};

// A folder that holds the "executable" and, if the test writes one, its settings file; the window
// made with it reads and writes that file.
class FormFixture
{
public:
    FormFixture() { platform = {&monitor, &power, &boxes, dir.filePath(QStringLiteral("Vindrel"))}; }

    QString iniPath() const { return dir.filePath(QStringLiteral("vindrel.ini")); }

    void writeIni(const QByteArray& content) const
    {
        QFile file(iniPath());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    }

    QByteArray readIni() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TForm1& create()
    {
        form = std::make_unique<TForm1>(platform);
        return *form;
    }

    QTemporaryDir dir;
    FakeMonitor monitor;
    FakePower power;
    FakeBoxes boxes;
    TForm1Platform platform;
    std::unique_ptr<TForm1> form;
};
