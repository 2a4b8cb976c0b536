#pragma once

// A small Wayland compositor for the tests: it speaks the wire protocol on a Unix socket
// (https://wayland.freedesktop.org/docs/html/ch04.html#sect-Protocol-Wire-Format), advertises the
// globals it is given and records the output power requests that reach it. It runs in a thread of
// its own, because a client's first round trip blocks the thread that makes the client.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>

class FakeCompositor
{
public:
    // One mode request: the control's interface, the output's global name, the mode.
    struct PowerRequest
    {
        QByteArray control;
        quint32 output = 0;
        quint32 mode = 0;
        bool operator==(const PowerRequest&) const = default;
    };

    FakeCompositor(const QString& socketPath, const QList<QByteArray>& globals)
    {
        m_worker = new Worker(this);
        m_worker->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_worker,
            [this, socketPath, globals] {
                for (const QByteArray& interface : globals)
                    m_worker->addGlobal(interface);
                m_worker->server = new QLocalServer(m_worker);
                m_listening = m_worker->server->listen(socketPath);
                QObject::connect(m_worker->server, &QLocalServer::newConnection, m_worker,
                                 [this] { m_worker->accept(); });
            },
            Qt::BlockingQueuedConnection);
    }

    ~FakeCompositor()
    {
        m_thread.quit();
        m_thread.wait();
    }

    bool isListening() const { return m_listening; }

    // Announces a new global to every client; returns its name.
    quint32 addGlobal(const QByteArray& interface)
    {
        quint32 name = 0;
        QMetaObject::invokeMethod(
            m_worker, [&] { name = m_worker->addGlobal(interface); }, Qt::BlockingQueuedConnection);
        return name;
    }

    void removeGlobal(quint32 name)
    {
        QMetaObject::invokeMethod(
            m_worker, [&] { m_worker->removeGlobal(name); }, Qt::BlockingQueuedConnection);
    }

    // The globals' names in the order they were announced.
    QList<quint32> globalNames() const
    {
        QMutexLocker lock(&m_mutex);
        return m_globalNames;
    }

    QList<PowerRequest> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    // Output power controls created and not yet destroyed.
    int openControls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_openControls;
    }
    int boundOutputs() const
    {
        QMutexLocker lock(&m_mutex);
        return m_boundOutputs;
    }
    // From now on, answers every new output power control as a compositor that cannot switch its
    // outputs: KWin's "supported 0", wlroots' "failed".
    void refuse() { m_refusing = true; }

    // Requests this compositor did not expect (a wrong opcode, an unknown object or global).
    QStringList protocolErrors() const
    {
        QMutexLocker lock(&m_mutex);
        return m_errors;
    }

private:
    struct Global
    {
        quint32 name;
        QByteArray interface;
    };
    struct Object
    {
        QByteArray interface;
        quint32 output = 0; // the output's global name, for outputs and their controls
    };
    struct Client
    {
        QLocalSocket* socket = nullptr;
        QByteArray buffer;
        quint32 registry = 0;
        QHash<quint32, Object> objects;
    };

    // A little-endian word of the wire format, read byte by byte (no unaligned or out-of-range load).
    static quint32 wireU32(const QByteArray& bytes, qsizetype at)
    {
        quint32 value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | quint8(bytes.at(at + i));
        return value;
    }

    class Reader
    {
    public:
        explicit Reader(const QByteArray& args) : m_args(args) {}
        quint32 u32()
        {
            if (m_pos + 4 > m_args.size()) {
                m_ok = false;
                return 0;
            }
            const quint32 value = wireU32(m_args, m_pos);
            m_pos += 4;
            return value;
        }
        QByteArray string()
        {
            const quint32 length = u32(); // with the terminating NUL
            const qsizetype padded = (qsizetype(length) + 3) & ~qsizetype(3);
            if (length == 0 || m_pos + padded > m_args.size()) {
                m_ok = false;
                return {};
            }
            const QByteArray text = m_args.mid(m_pos, length - 1);
            m_pos += padded;
            return text;
        }
        bool ok() const { return m_ok && m_pos == m_args.size(); }

    private:
        QByteArray m_args;
        qsizetype m_pos = 0;
        bool m_ok = true;
    };

    class Message
    {
    public:
        Message& u32(quint32 value)
        {
            char bytes[4];
            qToLittleEndian(value, bytes);
            m_args.append(bytes, 4);
            return *this;
        }
        Message& string(const QByteArray& text)
        {
            u32(quint32(text.size() + 1));
            m_args.append(text);
            m_args.append(char(0));
            while (m_args.size() % 4)
                m_args.append(char(0));
            return *this;
        }
        QByteArray wire(quint32 object, quint16 opcode) const
        {
            QByteArray out;
            char bytes[4];
            qToLittleEndian(object, bytes);
            out.append(bytes, 4);
            qToLittleEndian(quint32((8 + m_args.size()) << 16 | opcode), bytes);
            out.append(bytes, 4);
            return out + m_args;
        }

    private:
        QByteArray m_args;
    };

    class Worker : public QObject
    {
    public:
        explicit Worker(FakeCompositor* owner) : m_owner(owner) {}

        QLocalServer* server = nullptr;

        quint32 addGlobal(const QByteArray& interface)
        {
            const Global global{m_nextName++, interface};
            m_globals.append(global);
            {
                QMutexLocker lock(&m_owner->m_mutex);
                m_owner->m_globalNames.append(global.name);
            }
            for (Client& client : m_clients) {
                if (client.registry)
                    announce(client, global);
            }
            return global.name;
        }

        void removeGlobal(quint32 name)
        {
            m_globals.removeIf([name](const Global& global) { return global.name == name; });
            for (Client& client : m_clients) {
                if (client.registry)
                    send(client, Message().u32(name).wire(client.registry, 1)); // wl_registry.global_remove
            }
        }

        void accept()
        {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                m_clients.append(Client{socket, {}, 0, {}});
                QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
                // A write may notice the hang-up while a message is being handled, so the client
                // is dropped only once control is back in the event loop.
                QObject::connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                    QMetaObject::invokeMethod(
                        this,
                        [this, socket] {
                            m_clients.removeIf(
                                [socket](const Client& client) { return client.socket == socket; });
                            socket->deleteLater();
                        },
                        Qt::QueuedConnection);
                });
            }
        }

    private:
        void read(QLocalSocket* socket)
        {
            for (Client& client : m_clients) {
                if (client.socket != socket)
                    continue;
                client.buffer += socket->readAll();
                while (client.buffer.size() >= 8) {
                    const quint32 object = wireU32(client.buffer, 0);
                    const quint32 sizeAndOpcode = wireU32(client.buffer, 4);
                    const qsizetype size = sizeAndOpcode >> 16;
                    if (size < 8 || size % 4) {
                        error(QStringLiteral("bad message size %1").arg(size));
                        socket->abort();
                        return;
                    }
                    if (client.buffer.size() < size)
                        break;
                    handle(client, object, quint16(sizeAndOpcode & 0xffff), client.buffer.mid(8, size - 8));
                    client.buffer.remove(0, size);
                }
                return;
            }
        }

        void handle(Client& client, quint32 id, quint16 opcode, const QByteArray& args)
        {
            Reader in(args);
            const auto unexpected = [&](const QByteArray& interface) {
                error(QStringLiteral("unexpected request %1 on %2@%3")
                          .arg(opcode)
                          .arg(QString::fromLatin1(interface))
                          .arg(id));
            };
            if (id == 1) { // wl_display
                const quint32 newId = in.u32();
                if (!in.ok())
                    return unexpected("wl_display");
                if (opcode == 0) { // sync: answer at once, then free the callback's id
                    send(client, Message().u32(0).wire(newId, 0));
                    send(client, Message().u32(newId).wire(1, 1));
                } else if (opcode == 1) { // get_registry
                    client.registry = newId;
                    for (const Global& global : m_globals)
                        announce(client, global);
                } else {
                    unexpected("wl_display");
                }
                return;
            }
            if (id == client.registry) {
                const quint32 name = in.u32();
                const QByteArray interface = in.string();
                in.u32(); // version
                const quint32 newId = in.u32();
                const bool known =
                    std::any_of(m_globals.cbegin(), m_globals.cend(), [&](const Global& global) {
                        return global.name == name && global.interface == interface;
                    });
                if (opcode != 0 || !in.ok() || !known)
                    return unexpected("wl_registry");
                client.objects.insert(newId, Object{interface, name});
                if (interface == "wl_output") {
                    QMutexLocker lock(&m_owner->m_mutex);
                    ++m_owner->m_boundOutputs;
                }
                return;
            }
            const auto object = client.objects.constFind(id);
            if (object == client.objects.cend())
                return unexpected("an unknown object");
            const QByteArray interface = object->interface;

            if (interface == "org_kde_kwin_dpms_manager" || interface == "zwlr_output_power_manager_v1") {
                const bool kwin = interface == "org_kde_kwin_dpms_manager";
                if (opcode == 1 && !kwin && in.ok()) { // zwlr_output_power_manager_v1.destroy
                    forget(client, id);
                    return;
                }
                const quint32 newId = in.u32();
                const auto output = client.objects.constFind(in.u32());
                if (opcode != 0 || !in.ok() || output == client.objects.cend() ||
                    output->interface != "wl_output")
                    return unexpected(interface);
                const QByteArray control = kwin ? "org_kde_kwin_dpms" : "zwlr_output_power_v1";
                client.objects.insert(newId, Object{control, output->output});
                {
                    QMutexLocker lock(&m_owner->m_mutex);
                    ++m_owner->m_openControls;
                }
                // What the compositors send on a new control: the current state.
                const bool refusing = m_owner->m_refusing;
                if (kwin) {
                    send(client, Message().u32(refusing ? 0 : 1).wire(newId, 0)); // supported
                    send(client, Message().u32(0).wire(newId, 1));                // mode: on
                    send(client, Message().wire(newId, 2));                       // done
                } else if (refusing) {
                    send(client, Message().wire(newId, 1)); // failed
                } else {
                    send(client, Message().u32(1).wire(newId, 0)); // mode: on
                }
                return;
            }
            if (interface == "org_kde_kwin_dpms" || interface == "zwlr_output_power_v1") {
                if (opcode == 0) { // set / set_mode
                    const quint32 mode = in.u32();
                    if (!in.ok())
                        return unexpected(interface);
                    QMutexLocker lock(&m_owner->m_mutex);
                    m_owner->m_requests.append({interface, object->output, mode});
                } else if (opcode == 1 && in.ok()) { // release / destroy
                    forget(client, id);
                    QMutexLocker lock(&m_owner->m_mutex);
                    --m_owner->m_openControls;
                } else {
                    unexpected(interface);
                }
                return;
            }
            unexpected(interface); // wl_output version 1 has no requests
        }

        void announce(Client& client, const Global& global)
        {
            send(client, Message().u32(global.name).string(global.interface).u32(1).wire(client.registry, 0));
        }

        // A destroyed object's id goes back to the client (wl_display.delete_id).
        void forget(Client& client, quint32 id)
        {
            client.objects.remove(id);
            send(client, Message().u32(id).wire(1, 1));
        }

        void send(Client& client, const QByteArray& wire)
        {
            client.socket->write(wire);
            client.socket->flush();
        }

        void error(const QString& text)
        {
            QMutexLocker lock(&m_owner->m_mutex);
            m_owner->m_errors.append(text);
        }

        FakeCompositor* m_owner;
        QList<Global> m_globals;
        QList<Client> m_clients;
        quint32 m_nextName = 1;
    };

    QThread m_thread;
    Worker* m_worker = nullptr;
    bool m_listening = false;
    mutable QMutex m_mutex;
    QList<quint32> m_globalNames;
    QList<PowerRequest> m_requests;
    int m_openControls = 0;
    std::atomic<bool> m_refusing = false;
    int m_boundOutputs = 0;
    QStringList m_errors;
};
