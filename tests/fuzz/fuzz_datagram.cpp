// A received datagram on its way from bytes to the log line and the command comparison.
//
// Input: bytes 0 to 2 are the lengths of the three command texts (on, off, standby), byte 3 may
// put the datagram's own text into one of the boxes, then come the three texts (UTF-8, as a user
// may type them) and the rest is the datagram.
// Checks: one character per byte, ASCII kept and every other byte U+FFFD; the log line ends with
// " : " and the text; the comparison gives the first box, in the order on, off, standby, that
// equals the text exactly, else 0. The datagram's bytes are also read as an address text (as the
// Miniserver setting is): an address read from it is written as a text that reads back the same,
// and the note for a stranger holds that text.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "commandmatch.h"
#include "datagramtext.h"
#include "fuzz_check.h"
#include "udpsocket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const char* p = reinterpret_cast<const char*>(data) + 4;
    size_t rest = size - 4;
    QString boxes[3];
    for (int i = 0; i < 3; ++i) {
        const size_t n = std::min<size_t>(data[i] % 32, rest);
        boxes[i] = QString::fromUtf8(p, qsizetype(n));
        p += n;
        rest -= n;
    }
    const QByteArray datagram(p, qsizetype(rest));

    const QString text = datagramText(datagram);
    FUZZ_CHECK(text.size() == datagram.size());
    for (qsizetype i = 0; i < datagram.size(); ++i) {
        const auto byte = static_cast<unsigned char>(datagram[i]);
        FUZZ_CHECK(text[i].unicode() == (byte < 0x80 ? byte : 0xFFFD));
    }

    if (data[3] % 4 < 3)
        boxes[data[3] % 4] = text;

    const QString line = receiveLogLine(text);
    FUZZ_CHECK(line.endsWith(QStringLiteral(" : ") + text));
    FUZZ_CHECK(line.size() > text.size() + 3); // date and time stand in front
    // Made from the bytes, the line ends in the same text and matches the same command.
    const QString lineFromBytes = receiveLogLine(datagram);
    FUZZ_CHECK(lineFromBytes.endsWith(QStringLiteral(" : ") + text));
    FUZZ_CHECK(QStringView(lineFromBytes).last(datagram.size()) == text);
    FUZZ_CHECK(
        matchCommand(QStringView(lineFromBytes).last(datagram.size()), {boxes[0], boxes[1], boxes[2]}) ==
        matchCommand(text, {boxes[0], boxes[1], boxes[2]}));

    const std::optional<DisplayPower> state = matchCommand(text, {boxes[0], boxes[1], boxes[2]});
    const std::optional<DisplayPower> expected = text == boxes[0]   ? DisplayPower::On
                                                 : text == boxes[1] ? DisplayPower::Off
                                                 : text == boxes[2] ? std::optional(DisplayPower::Standby)
                                                                    : std::nullopt;
    FUZZ_CHECK(state == expected);

    const IpAddress address =
        IpAddress::fromString(std::string(datagram.constData(), size_t(datagram.size())));
    if (!address.isNull()) {
        const std::string written = address.toString();
        FUZZ_CHECK(!written.empty());
        FUZZ_CHECK(IpAddress::fromString(written) == address);
        FUZZ_CHECK(ignoredNote(address) == QStringLiteral("  (ignoriert: ") +
                                               QString::fromStdString(written) +
                                               QStringLiteral(" ist nicht der Miniserver)"));
    }
    return 0;
}
