// Datagrams that wait together are taken off the socket together; each is still handled on its
// own, in its order, and a datagram too long for the buffer is dropped whole wherever it lies.
#include <QCoreApplication>
#include <QTest>

#include "plainsocket.h"
#include "udpendpoint.h"

class TestEndpointBatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oversizedAmongOthers_data();
    void oversizedAmongOthers();
    void closingDropsTheRestOfTheBatch();
};

void TestEndpointBatch::oversizedAmongOthers_data()
{
    QTest::addColumn<QList<int>>("sizes"); // of the datagrams sent, in order
    QTest::addRow("too long in the middle") << QList<int>{3, 8193, 5, 8192, 0, 9000, 7};
    QTest::addRow("too long first and last") << QList<int>{8193, 1, 2, 65000};
    // More than one read takes at once; few long ones, so that the socket's buffer holds them all.
    QList<int> many;
    for (int i = 0; i < 70; ++i)
        many << (i % 16 == 4 ? 8193 : i % 7);
    QTest::addRow("seventy, every sixteenth too long") << many;
}

void TestEndpointBatch::oversizedAmongOthers()
{
    QFETCH(QList<int>, sizes);
    UdpEndpoint server;
    server.setOpen(true);
    const quint16 port = server.localPort(0);
    QList<QByteArray> handled;
    connect(&server, &UdpEndpoint::datagramReceived, this, [&](const QByteArray& data) { handled << data; });

    // All of them wait in the socket before the endpoint reads any.
    PlainSocket sender(AF_INET);
    QList<QByteArray> expected;
    for (int i = 0; i < sizes.size(); ++i) {
        const QByteArray data(sizes[i], char('a' + i % 26));
        QCOMPARE(sender.sendTo(data, loopback4, port), 0);
        if (sizes[i] <= UdpEndpoint::BufferSize)
            expected << data;
    }
    QTRY_COMPARE(handled.size(), expected.size());
    QCOMPARE(handled, expected);
}

// A handler that closes the endpoint ends the batch: what was taken with it is not handled, as it
// would have gone with the socket.
void TestEndpointBatch::closingDropsTheRestOfTheBatch()
{
    UdpEndpoint server;
    server.setOpen(true);
    const quint16 port = server.localPort(0);
    QList<QByteArray> handled;
    connect(&server, &UdpEndpoint::datagramReceived, this, [&](const QByteArray& data) {
        handled << data;
        if (data == "close")
            server.setOpen(false);
    });
    PlainSocket sender(AF_INET);
    for (const char* text : {"1", "2", "close", "3", "4"})
        QCOMPARE(sender.sendTo(text, loopback4, port), 0);
    QTRY_VERIFY(!server.isOpen());
    QCoreApplication::processEvents();
    QCOMPARE(handled, (QList<QByteArray>{"1", "2", "close"}));
}

QTEST_GUILESS_MAIN(TestEndpointBatch)
#include "tst_endpointbatch.moc"
