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
// registered with it), and the application icon's images are made. Made before the application
// object, after the locale is set from the environment (as the application object sets it again);
// the window's first text then finds the fonts ready.
class StartupWork
{
public:
    StartupWork();
    ~StartupWork();
    StartupWork(const StartupWork&) = delete;
    StartupWork& operator=(const StartupWork&) = delete;

    // Wait for the work to end (or do it, where it could not run on its own thread). Qt's German
    // texts, or null when they could not be read; the application icon. Both need the application
    // object.
    std::unique_ptr<QTranslator> germanTexts();
    QIcon applicationIcon();

private:
    void work();
    void wait();

    QList<QImage> m_iconImages;
    bool m_done = false;
    std::thread m_thread;
};

// Where the system's font configuration knows no Tahoma, Wine's copy (fonts-wine) is added to it,
// as a font of this program alone. Safe on any thread; does nothing on Windows.
void registerWineTahoma();
