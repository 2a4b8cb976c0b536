// The Windows-only code without Qt, tried as a Windows program: the executable's resources, the
// battery backend, the display power request and the endpoint's sockets. Plain C++, since Qt for
// Windows is not at hand where it is built. Prints one line per check; exit code 1 when one fails.

#include <winsock2.h> // before windows.h
#include <ws2tcpip.h>
#include <windows.h>

#include "displayrequest_win.h"
#include "powersource.h"
#include "udpsocket.h"
#include "wsaerror.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// What a check returns. The kind defaults to Pass, so a check that reaches its end returns an
// empty pair of braces.
struct Outcome
{
    enum Kind
    {
        Pass,
        Fail,
        Skip
    } kind = Pass;
    // The reason for a failure or a skip; empty for a pass.
    std::string text;
};

Outcome failed(int line, const std::string& what)
{
    return {Outcome::Fail, "line " + std::to_string(line) + ": " + what};
}

Outcome skipped(const std::string& why)
{
    return {Outcome::Skip, why};
}

// Returns from the function it stands in at the first false condition, so it works only in
// functions returning Outcome, and cleanup that must happen has to come before it. The do-while
// makes it a single statement, also under an if without braces.
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            return failed(__LINE__, #cond);                                                                  \
    } while (false)

// Compares as long long, so that signed and unsigned operands meet by value and both numbers can
// be printed. Each argument is evaluated once.
#define CHECK_EQ(actual, expected)                                                                           \
    do {                                                                                                     \
        const long long a_ = static_cast<long long>(actual);                                                 \
        const long long e_ = static_cast<long long>(expected);                                               \
        if (a_ != e_)                                                                                        \
            return failed(__LINE__,                                                                          \
                          #actual " is " + std::to_string(a_) + ", expected " + std::to_string(e_));         \
    } while (false)

// ---------------------------------------------------------------------------------------------
// Resources

Outcome iconHasFiveImages()
{
    // https://learn.microsoft.com/windows/win32/menurc/newheader and resdir
    const HRSRC found = FindResourceW(nullptr, L"MAINICON", MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    CHECK(found != nullptr);
    const auto* dir = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, found)));
    CHECK(dir != nullptr);
    // The group's header is three little-endian 16-bit words, and the third, at bytes 4 and 5, is
    // the number of images.
    const int count = dir[4] | (dir[5] << 8);
    CHECK_EQ(count, 5);
    std::set<int> sizes;
    for (int i = 0; i < count; ++i) {
        // Entries of 14 bytes follow the 6-byte header: the first starts at byte 6, the second at
        // 20.
        const unsigned char* entry = dir + 6 + 14 * i; // width, height, colours, reserved, planes, bits, ...
        // One byte holds at most 255, so the format writes a width of 256 as 0.
        const int width = entry[0] == 0 ? 256 : entry[0];
        const int bits = entry[6] | (entry[7] << 8);
        CHECK_EQ(bits, 32);
        // Being a set, it drops repeated widths; with the count fixed at five, five different
        // widths mean that each occurs once.
        sizes.insert(width);
    }
    // The extra parentheses keep the preprocessor from taking the commas in the braces as
    // separators of macro arguments.
    CHECK((sizes == std::set<int>{16, 24, 32, 48, 256}));
    return {};
}

Outcome manifestAsksForCommonControlsAndNoElevation()
{
    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    CHECK(found != nullptr);
    const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    // The resource is not NUL-terminated, so its length has to come from SizeofResource.
    const std::string text(data, SizeofResource(nullptr, found));
    // These are plain text searches, not XML parsing: a change of quotes or spacing in the
    // manifest fails them even if its meaning stays the same.
    CHECK(text.find("name=\"Microsoft.Windows.Common-Controls\"") != std::string::npos);
    CHECK(text.find("version=\"6.0.0.0\"") != std::string::npos);
    CHECK(text.find("level=\"asInvoker\"") != std::string::npos);
    CHECK(text.find("uiAccess=\"false\"") != std::string::npos);
    // Per-monitor DPI awareness v2, with the per-monitor and system forms for older systems.
    CHECK(text.find(">PerMonitorV2, PerMonitor</dpiAwareness>") != std::string::npos);
    CHECK(text.find(">true/pm</dpiAware>") != std::string::npos);
    // No supportedOS entry may be present; adding one to the manifest fails here.
    CHECK(text.find("supportedOS") == std::string::npos);
    return {};
}

Outcome versionIsOneZeroZeroZero()
{
    wchar_t path[MAX_PATH];
    // The version block is read from the running program's own file, so this checks the resources
    // linked into the test itself.
    CHECK(GetModuleFileNameW(nullptr, path, MAX_PATH) > 0);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    CHECK(size > 0);
    std::vector<char> block(size);
    CHECK(GetFileVersionInfoW(path, 0, size, block.data()));
    // VerQueryValueW hands out pointers into block, which therefore has to outlive them.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word is the first number and the low word the second, so 0x00010000 is 1.0; the LS
    // half holds the last two.
    CHECK_EQ(fixed->dwFileVersionMS, 0x00010000);
    CHECK_EQ(fixed->dwFileVersionLS, 0);
    CHECK_EQ(fixed->dwProductVersionMS, 0x00010000);
    CHECK_EQ(fixed->dwProductVersionLS, 0);
    wchar_t* text = nullptr;
    // The strings sit under language and code page in hexadecimal: 0409 is US English, 04B0 is
    // 1200, Unicode. They are stored apart from the fixed numbers above, so both are checked.
    CHECK(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904B0\\FileVersion",
                         reinterpret_cast<void**>(&text), &length));
    CHECK(std::wstring(text) == L"1.0.0.0");
    return {};
}

// ---------------------------------------------------------------------------------------------
// Battery

Outcome batteryGivesARecord()
{
    const PowerRecord record = createPowerSource()->read();
    std::printf("  power record: batteryFlag %d, lifePercent %d\n", record.batteryFlag, record.lifePercent);
    // Windows gives 255 where the charge is unknown. The actual charge depends on the machine, so
    // only the range is checked.
    CHECK(record.lifePercent <= 100 || record.lifePercent == 255);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Display power

struct SysCommand
{
    WPARAM wParam;
    LPARAM lParam;
};
// Global because a window procedure has no other way to reach the check's data. Clear it before
// each request that is to be counted.
std::vector<SysCommand> sysCommands;
// Counted by mouseHook. A low-level hook is called on the thread that installed it, while that
// thread handles messages, so no lock is needed.
int injectedMoves = 0;

LRESULT CALLBACK recordingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The system uses the low four bits of wParam itself, so they are masked off before comparing:
    // 0xF172 would count as SC_MONITORPOWER (0xF170) too. The value is recorded unmasked.
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_MONITORPOWER) {
        sysCommands.push_back({wParam, lParam});
        return 0; // taken: the display of the machine running the test stays as it is
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK mouseHook(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    // The injected flag leaves out movements of a real mouse during the test.
    if (code == HC_ACTION && wParam == WM_MOUSEMOVE && (info->flags & LLMHF_INJECTED))
        ++injectedMoves;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Dispatches messages for about the given time, and at least once. The low-level hook depends on
// this: without a message loop on its thread it would not be called.
void pumpMessages(DWORD milliseconds)
{
    const DWORD end = GetTickCount() + milliseconds;
    MSG msg;
    do {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        // Keeps the loop from using a whole processor while it waits.
        Sleep(10);
    } while (GetTickCount() < end);
}

HWND makeWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = recordingWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VindrelPowerTest";
    // The class is registered on the first call only; on the second the registration fails because
    // the name is taken, and the window is created from the existing class.
    RegisterClassW(&windowClass);
    // HWND_MESSAGE makes a message-only window: it is never on the screen but still receives what
    // is sent to it.
    return CreateWindowExW(0, L"VindrelPowerTest", L"power test", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                           HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
}

Outcome powerRequestReachesTheWindow()
{
    const HWND window = makeWindow();
    CHECK(window != nullptr);
    // -1 is on, 2 is off and 1 is standby.
    for (const int state : {-1, 2, 1}) {
        sysCommands.clear();
        requestDisplayPower(window, state);
        // Sent, not posted: handled before the request returns.
        CHECK_EQ(sysCommands.size(), 1);
        // Compared without the mask, so stray low bits let through by the window procedure would
        // show here.
        CHECK_EQ(sysCommands[0].wParam, SC_MONITORPOWER);
        CHECK_EQ(sysCommands[0].lParam, state);
    }
    sysCommands.clear();
    requestDisplayPower(window, -1);
    CHECK_EQ(static_cast<DWORD>(sysCommands.at(0).lParam), 0xFFFFFFFF); // on: all 32 bits set
    DestroyWindow(window);
    return {};
}

Outcome onRequestMovesTheMouseByNothing()
{
    const HWND window = makeWindow();
    CHECK(window != nullptr);
    // https://learn.microsoft.com/windows/win32/winmsg/lowlevelmouseproc
    const HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, mouseHook, GetModuleHandleW(nullptr), 0);
    // Without a hook nothing can be observed, so this is a skip and not a failure.
    if (!hook) {
        DestroyWindow(window);
        return skipped("no low-level mouse hook (error " + std::to_string(GetLastError()) + ")");
    }
    // First make sure that an injected input reaches the hook here at all.
    injectedMoves = 0;
    // The offsets stay zero, so the probe is a relative move by nothing.
    INPUT probe{};
    probe.type = INPUT_MOUSE;
    probe.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &probe, sizeof probe);
    // Waits up to 20 times 50 ms, about one second, and stops as soon as the move has arrived.
    for (int i = 0; i < 20 && injectedMoves == 0; ++i)
        pumpMessages(50);
    // Only remembered here and judged after the cleanup, so that the skip leaves neither hook nor
    // window behind.
    const bool hookSeesInput = injectedMoves > 0;

    POINT before{};
    GetCursorPos(&before);
    injectedMoves = 0;
    requestDisplayPower(window, 2);
    requestDisplayPower(window, 1);
    // That no move comes can only be seen by waiting, so this takes the full 300 ms.
    pumpMessages(300);
    const int movesForOffAndStandby = injectedMoves;

    requestDisplayPower(window, -1);
    for (int i = 0; i < 20 && injectedMoves == movesForOffAndStandby; ++i)
        pumpMessages(50);
    // The loop above ends at the first move; this extra time lets a surplus second one arrive and
    // be counted.
    pumpMessages(100);
    const int movesForOn = injectedMoves - movesForOffAndStandby;
    POINT after{};
    GetCursorPos(&after);
    UnhookWindowsHookEx(hook);
    DestroyWindow(window);

    // The results are checked only now because a failing check returns at once and would otherwise
    // leave the hook installed.
    if (!hookSeesInput)
        return skipped("an injected mouse input does not reach a low-level hook here");
    CHECK_EQ(movesForOffAndStandby, 0);
    CHECK_EQ(movesForOn, 1);
    CHECK_EQ(after.x, before.x);
    CHECK_EQ(after.y, before.y);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Sockets

// Waits up to two seconds for a datagram on s.
bool waitReadable(const UdpSocket& s)
{
    fd_set set;
    FD_ZERO(&set);
    // The handle is converted back to Winsock's own SOCKET type.
    FD_SET(static_cast<SOCKET>(s.handle()), &set);
    timeval timeout{2, 0};
    // Windows ignores the first argument. The result is 1 when the socket is readable; a timeout
    // (0) and an error both give false.
    return select(0, &set, nullptr, nullptr, &timeout) == 1;
}

// A socket of the endpoint's kind bound to address:port, or an error number.
int openBound(UdpSocket& s, const SocketAddress& address)
{
    // Gives back the first error, so a failed open is never followed by a bind. Callers take 0 as
    // success.
    if (const int e = s.open(address.family()))
        return e;
    return s.bind(address);
}

Outcome bindsBothFamilies()
{
    // First on the loopback addresses, then on the wildcard ones.
    for (const bool any : {false, true}) {
        UdpSocket v4;
        CHECK_EQ(openBound(v4, any ? SocketAddress::any(IpFamily::IPv4, 0)
                                   : SocketAddress::loopback(IpFamily::IPv4, 0)),
                 0);
        // Port 0 asks the system for a free port, and localPort() must report the one it chose.
        CHECK(v4.localPort() != 0);
        if (!systemHasIPv6())
            return skipped("IPv4 bound; the system offers no IPv6");
        // The endpoint binds IPv6 on the port that IPv4 has: the IPv6 socket carries IPv6 only.
        UdpSocket v6;
        CHECK_EQ(openBound(v6, any ? SocketAddress::any(IpFamily::IPv6, v4.localPort())
                                   : SocketAddress::loopback(IpFamily::IPv6, v4.localPort())),
                 0);
        CHECK_EQ(v6.localPort(), v4.localPort());
        int v6only = 0;
        int length = sizeof v6only;
        CHECK(getsockopt(static_cast<SOCKET>(v6.handle()), IPPROTO_IPV6, IPV6_V6ONLY,
                         reinterpret_cast<char*>(&v6only), &length) == 0);
        CHECK_EQ(v6only, 1);
    }
    return {};
}

Outcome portIsHeldExclusively()
{
    for (const IpFamily family : {IpFamily::IPv4, IpFamily::IPv6}) {
        if (family == IpFamily::IPv6 && !systemHasIPv6())
            continue;
        UdpSocket held;
        CHECK_EQ(openBound(held, SocketAddress::any(family, 0)), 0);
        const std::uint16_t port = held.localPort();

        // Each starts as the opposite of what is expected, so a value that getsockopt leaves
        // unwritten fails the check.
        int exclusive = 0, reuse = 1, broadcast = 1;
        int length = sizeof exclusive;
        const auto handle = static_cast<SOCKET>(held.handle());
        CHECK(getsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive),
                         &length) == 0);
        CHECK_EQ(exclusive, 1);
        // The length is both input and output, so it is set again before each call.
        length = sizeof reuse;
        CHECK(getsockopt(handle, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&reuse), &length) == 0);
        CHECK_EQ(reuse, 0);
        length = sizeof broadcast;
        CHECK(getsockopt(handle, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&broadcast), &length) ==
              0);
        CHECK_EQ(broadcast, 0);

        // A second endpoint on the same port.
        UdpSocket second;
        const int again = openBound(second, SocketAddress::any(family, port));
        std::printf("  %s: second bind of port %u gives %d\n", family == IpFamily::IPv6 ? "IPv6" : "IPv4",
                    port, again);
        // Either number means the port is refused; the line printed above shows which one this
        // system gives.
        CHECK(again == WsaError::AddressInUse || again == WsaError::AccessDenied);

        // Another program that asks for reuse and one address only.
        const SOCKET other = socket(family == IpFamily::IPv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        CHECK(other != INVALID_SOCKET);
        const int on = 1;
        // On Windows this option can let a socket bind to a port already in use, which is what the
        // exclusive option on the held socket has to prevent.
        setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
        const SocketAddress loop = SocketAddress::loopback(family, port);
        const int rc = bind(other, loop.data(), loop.size());
        // The error is fetched before closesocket, which could replace it. A bind that succeeds
        // gives 0 and so fails the check below.
        const int error = rc == 0 ? 0 : WSAGetLastError();
        closesocket(other);
        std::printf("  %s: bind of loopback:%u with SO_REUSEADDR gives %d\n",
                    family == IpFamily::IPv6 ? "IPv6" : "IPv4", port, error);
        CHECK(error == WsaError::AddressInUse || error == WsaError::AccessDenied);
    }
    return {};
}

Outcome receivesWholeDatagrams()
{
    for (const IpFamily family : {IpFamily::IPv4, IpFamily::IPv6}) {
        if (family == IpFamily::IPv6 && !systemHasIPv6())
            continue;
        UdpSocket endpoint;
        CHECK_EQ(openBound(endpoint, SocketAddress::any(family, 0)), 0);
        UdpSocket sender;
        CHECK_EQ(openBound(sender, SocketAddress::loopback(family, 0)), 0);
        const SocketAddress to = SocketAddress::loopback(family, endpoint.localPort());

        char buffer[8192];
        std::size_t size = 0;
        SocketAddress from;
        // Nothing has been sent yet: the socket must return at once instead of waiting for a
        // datagram.
        CHECK_EQ(endpoint.receive(buffer, sizeof buffer, &size, &from), WsaError::WouldBlock);

        const std::string command = "Tablet_ON";
        const std::string full(8192, 'x');
        const std::string tooLong(8193, 'y');
        // All four are queued before the first read: 9, 8192, 8193 and 0 bytes. The reads below
        // expect them in this order.
        CHECK_EQ(sender.sendTo(to, command.data(), command.size()), 0);
        CHECK_EQ(sender.sendTo(to, full.data(), full.size()), 0);
        CHECK_EQ(sender.sendTo(to, tooLong.data(), tooLong.size()), 0);
        CHECK_EQ(sender.sendTo(to, "", 0), 0);

        CHECK(waitReadable(endpoint));
        CHECK_EQ(endpoint.receive(buffer, sizeof buffer, &size, &from), 0);
        CHECK(std::string(buffer, size) == command);
        // The sender's address has to come with the datagram; its port is compared with the one
        // the system gave the sending socket.
        CHECK_EQ(from.port(), sender.localPort());
        CHECK(from.family() == family);

        CHECK(waitReadable(endpoint));
        CHECK_EQ(endpoint.receive(buffer, sizeof buffer, &size, &from), 0);
        CHECK(std::string(buffer, size) == full);

        // One byte too many: dropped whole, and the next read takes the next datagram.
        CHECK(waitReadable(endpoint));
        CHECK_EQ(endpoint.receive(buffer, sizeof buffer, &size, &from), WsaError::MessageTooLong);
        CHECK(waitReadable(endpoint));
        CHECK_EQ(endpoint.receive(buffer, sizeof buffer, &size, &from), 0);
        // An empty datagram is a successful read of size 0, distinct from WouldBlock, which means
        // that none is there.
        CHECK_EQ(size, 0);
        // The queue must now be empty, so no remainder of the oversized datagram comes as one of
        // its own.
        CHECK_EQ(endpoint.receive(buffer, sizeof buffer, &size, &from), WsaError::WouldBlock);
    }
    return {};
}

Outcome refusedSendGivesItsNumber()
{
    UdpSocket endpoint;
    CHECK_EQ(openBound(endpoint, SocketAddress::any(IpFamily::IPv4, 0)), 0);
    // The broadcast address of the loopback network: broadcast is off, so nothing leaves.
    const SocketAddress broadcast = SocketAddress::ipv4(0x7FFFFFFF, 4712);
    // The text is 16 characters long, so the payload goes without its terminating NUL.
    const int error = endpoint.sendTo(broadcast, "Batt_Tablet_EG87", 16);
    std::printf("  send to 127.255.255.255 gives %d\n", error);
    CHECK_EQ(error, WsaError::AccessDenied);
    // A known number is followed by its text on a second line; one without a text, like 10022
    // below, ends after the line break.
    CHECK(socketErrorMessageUtf8(error) == "Socket-Fehler # 10013\r\nZugriff verweigert.");
    CHECK(socketErrorMessageUtf8(10022) == "Socket-Fehler # 10022\r\n");
    return {};
}

// An empty name is no host: Windows' resolver gives the machine's own addresses for it, which a
// report would then go to without a word.
Outcome emptyNameIsNotFound()
{
    std::vector<IpAddress> addresses;
    for (const bool ipv4Only : {true, false}) {
        CHECK_EQ(lookUpHost("", ipv4Only, &addresses), WsaError::HostNotFound);
        CHECK(addresses.empty());
    }
    // The counterpart: a real name resolves, so the errors above come from the empty name and not
    // from a resolver that always fails.
    CHECK_EQ(lookUpHost("localhost", true, &addresses), 0);
    CHECK(!addresses.empty());
    return {};
}

} // namespace

int main()
{
    // The checks run in this order; a new one needs an entry here to run at all.
    const std::vector<std::pair<const char*, std::function<Outcome()>>> checks{
        {"icon MAINICON has five 32-bit images", iconHasFiveImages},
        {"manifest: common controls 6, per-monitor DPI, asInvoker",
         manifestAsksForCommonControlsAndNoElevation},
        {"version block 1.0.0.0", versionIsOneZeroZeroZero},
        {"battery backend gives a record", batteryGivesARecord},
        {"display power request reaches the window", powerRequestReachesTheWindow},
        {"on request also moves the mouse by nothing", onRequestMovesTheMouseByNothing},
        {"endpoint binds IPv4 and IPv6", bindsBothFamilies},
        {"endpoint holds its port exclusively", portIsHeldExclusively},
        {"endpoint receives whole datagrams, drops one over 8192 bytes", receivesWholeDatagrams},
        {"refused send gives its Windows Sockets number", refusedSendGivesItsNumber},
        {"an empty host name is not found", emptyNameIsNotFound},
    };
    int failures = 0;
    for (const auto& [name, check] : checks) {
        const Outcome outcome = check();
        switch (outcome.kind) {
        case Outcome::Pass: std::printf("PASS %s\n", name); break;
        // A skip is printed with its reason but does not count as a failure.
        case Outcome::Skip: std::printf("SKIP %s: skipped: %s\n", name, outcome.text.c_str()); break;
        case Outcome::Fail:
            std::printf("FAIL %s: %s\n", name, outcome.text.c_str());
            ++failures;
            break;
        }
        // Flushed after each check, so the lines so far are out even if a later check crashes the
        // program.
        std::fflush(stdout);
    }
    std::printf("%d of %zu checks failed\n", failures, checks.size());
    return failures == 0 ? 0 : 1;
}
