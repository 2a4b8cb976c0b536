#include "startupwork.h"

#include <QPixmap>
#include <QThread>

#include <system_error>

#include "appicon.h"
#include "germantexts.h"

#ifndef _WIN32
#include <fontconfig/fontconfig.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#endif

namespace {

// The processor the calling thread runs on, or -1 where that is not known.
int currentProcessor()
{
#ifdef __linux__
    return ::sched_getcpu();
#else
    return -1;
#endif
}

// Linux often starts a new thread on the processor of the thread that made it, ahead of that thread,
// even while another processor idles: the start-up work would then keep the main thread waiting for
// the scheduler's next tick (up to 4 ms on a 250 Hz kernel). A thread that finds itself on the given
// processor moves to another one it may use, at once, and may then run anywhere again.
// https://man7.org/linux/man-pages/man2/sched_setaffinity.2.html
void leaveProcessor(int processor)
{
#ifdef __linux__
    cpu_set_t allowed;
    if (processor < 0 || ::sched_getcpu() != processor ||
        ::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2 ||
        !CPU_ISSET(processor, &allowed))
        return;
    cpu_set_t elsewhere = allowed;
    CPU_CLR(processor, &elsewhere);
    if (::sched_setaffinity(0, sizeof elsewhere, &elsewhere) == 0)
        (void)::sched_setaffinity(0, sizeof allowed, &allowed);
#else
    (void)processor;
#endif
}

} // namespace

void registerWineTahoma()
{
#ifndef _WIN32
    // https://www.freedesktop.org/software/fontconfig/fontconfig-devel/ (FcInit, FcFontList,
    // FcConfigAppFontAddFile); fontconfig may be used from any thread since 2.10.91.
    static const char wineTahoma[] = "/usr/share/wine/fonts/tahoma.ttf";
    if (!FcInit())
        return;
    FcPattern* const tahoma = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, "Tahoma", nullptr);
    FcObjectSet* const family = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* const found = tahoma && family ? FcFontList(nullptr, tahoma, family) : nullptr;
    const bool known = found && found->nfont > 0;
    if (found)
        FcFontSetDestroy(found);
    if (family)
        FcObjectSetDestroy(family);
    if (tahoma)
        FcPatternDestroy(tahoma);
    if (!known && ::access(wineTahoma, R_OK) == 0)
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(wineTahoma));
#endif
}

StartupWork::StartupWork()
{
    // Qt takes the first thread that asks for its thread to be its main thread: the main thread asks
    // before the work, which uses Qt's files and images, can.
    (void)QThread::currentThread();
    // Started from a desktop launcher, the platform takes the launcher's token out of the
    // environment while the application object is made (unsetenv), which must not meet fontconfig
    // reading its own variables on another thread: then the work waits for the application object
    // and runs on the main thread.
    if (!qEnvironmentVariableIsEmpty("DESKTOP_STARTUP_ID") ||
        !qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"))
        return;
    const int creatorProcessor = currentProcessor();
    try {
        m_thread = std::thread([this, creatorProcessor] {
            leaveProcessor(creatorProcessor);
#ifdef __linux__
            // Below the main thread and the display server, whose work decides when the window
            // appears: nice 10 (on Linux the thread's own), not 19, so that a busy machine slows the
            // work but does not starve it. Refused, it runs as it is.
            // https://man7.org/linux/man-pages/man2/setpriority.2.html
            (void)::setpriority(PRIO_PROCESS, 0, 10);
#endif
            work();
        });
    } catch (const std::system_error&) {
        // No thread to spare: the work is done on the main thread when it is asked for.
    }
}

StartupWork::~StartupWork()
{
    if (m_thread.joinable())
        m_thread.join();
}

void StartupWork::work()
{
    registerWineTahoma();
    m_iconImages = applicationIconImages();
    m_done = true;
}

void StartupWork::wait()
{
    if (m_thread.joinable())
        m_thread.join();
    if (!m_done)
        work();
}

std::unique_ptr<QTranslator> StartupWork::germanTexts()
{
    wait();
    // Read here, on the main thread: reading a translation asks the application object whether it
    // is installed, and that object is made meanwhile. The translation is built into the program
    // uncompressed and read in place.
    auto translator = std::make_unique<QTranslator>();
    if (!loadGermanQtTexts(*translator))
        translator.reset();
    return translator;
}

QIcon StartupWork::applicationIcon()
{
    wait();
    QIcon icon;
    for (const QImage& image : std::as_const(m_iconImages))
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}
