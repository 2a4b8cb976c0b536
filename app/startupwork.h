#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QTranslator>

#include <memory>
#include <thread>

// Start-up work that needs no application object: it runs on a thread of its own while the main
// thread loads the platform plugin and connects to the display, which takes it mostly waiting.
// Fontconfig reads its configuration and caches (where the system has no Tahoma, Wine's copy is
// registered with it), Qt's German texts are read and the application icon's images are made. Made
// before the application object; the window's first text then finds the fonts ready.
class StartupWork
{
public:
    StartupWork();
    ~StartupWork();
    StartupWork(const StartupWork&) = delete;
    StartupWork& operator=(const StartupWork&) = delete;

    // Wait for the work to end. Qt's German texts, or null when they could not be read; the
    // application icon (needs the application object).
    std::unique_ptr<QTranslator> germanTexts();
    QIcon applicationIcon();

private:
    void wait();

    std::unique_ptr<QTranslator> m_translator = std::make_unique<QTranslator>();
    bool m_loaded = false;
    QList<QImage> m_iconImages;
    std::thread m_thread;
};

// Where the system's font configuration knows no Tahoma, Wine's copy (fonts-wine) is added to it,
// as a font of this program alone. Safe on any thread; does nothing on Windows.
void registerWineTahoma();
