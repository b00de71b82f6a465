// SPDX-License-Identifier: GPL-3.0-or-later
#include "realtime_kit.h"

#include <sys/resource.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace kadrelo::app {
namespace {

const QString kService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
constexpr int kTimeoutMs = 1000;
// The daemon's own default, for one that does not say.
constexpr qlonglong kDefaultRealtimeBudgetUs = 200000;

// Asks the daemon for its limit over D-Bus; an error reply, a timeout, an empty reply or a value
// that is not a positive number gives the default.
qlonglong realtimeBudgetUs(QDBusConnection& bus) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kService << QStringLiteral("RTTimeUSecMax");
    const QDBusMessage reply = bus.call(get, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return kDefaultRealtimeBudgetUs;
    bool ok = false;
    // Properties.Get wraps its result in a D-Bus variant, which has to be unwrapped before the
    // number can be read.
    const qlonglong budget = reply.arguments().first().value<QDBusVariant>().variant().toLongLong(&ok);
    return ok && budget > 0 ? budget : kDefaultRealtimeBudgetUs;
}

}  // namespace

bool askRealtimeKit(pid_t tid, int priority, std::string& why) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        why = "no system bus";
        return false;
    }
    const auto budget = static_cast<rlim_t>(realtimeBudgetUs(bus));
    rlimit limit{};
    // A hard limit already at or below the budget is kept, as an unprivileged process could not
    // raise it again: with a budget of 200000, a limit of 150000 stays and an unlimited one
    // becomes 200000.
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0 || limit.rlim_max == RLIM_INFINITY || limit.rlim_max > budget) {
        limit.rlim_cur = limit.rlim_max = budget;
        setrlimit(RLIMIT_RTTIME, &limit);
    }
    // kService stands here for both the bus name and the interface, which are spelled alike.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("MakeThreadRealtime"));
    // Qt derives the D-Bus signature from the argument types, so the casts are needed to send the
    // unsigned 64-bit and 32-bit values the method takes.
    call << static_cast<qulonglong>(tid) << static_cast<uint>(priority);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    why = "RealtimeKit: " + reply.errorMessage().toStdString();
    return false;
}

}  // namespace kadrelo::app
