/*
 * Forwards each bus method to the QuickAccess it was given and turns a false result there into a
 * named error reply. The reply is sent only when the call came over D-Bus, so direct C++ calls get
 * none. Capture maps an options map onto a CaptureRequest, and Sync defers its reply until the
 * background round reports.
 */
#include "app/ScrivelBus.h"
#include "app/QuickAccess.h"
#include "app/QuickCapture.h"
#include "sync/Background.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

ScrivelBus::ScrivelBus(QuickAccess *access) : access_(access) {}

void ScrivelBus::ShowWindow()
{
    access_->ShowWindow();
}

void ScrivelBus::QuickSearch(const QString &word)
{
    access_->Summon(word, !word.isEmpty(), QString());
}

void ScrivelBus::ShowRecord(qlonglong rec)
{
    if (!access_->OpenRecord(rec) && calledFromDBus())
        sendErrorReply(QString::fromLatin1(ScrivelBusNames::NoSuchRecord),
                       QStringLiteral("%1번 항목이 없습니다.").arg(rec));
}

void ScrivelBus::QuickSearchWith(const QString &word, const QVariantMap &platform_data)
{
    // The activation token is preferred; the startup id is read only when it is empty, and Summon
    // gets an empty token when neither is given.
    QString token = platform_data.value(QStringLiteral("activation-token")).toString();
    if (token.isEmpty())
        token = platform_data.value(QStringLiteral("desktop-startup-id")).toString();
    access_->Summon(word, !word.isEmpty(), token);
}

void ScrivelBus::Capture(const QVariantMap &options)
{
    CaptureRequest r;
    const QString source = options.value(QStringLiteral("source")).toString();
    if (source == QLatin1String("selection")) {
        r.from = ClipCapture::From::Selection;
    } else if (source == QLatin1String("clipboard")) {
        r.from = ClipCapture::From::Clipboard;
    } else if (options.contains(QStringLiteral("source"))) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("알 수 없는 source입니다: %1").arg(source));
        return;
    }
    // A key that is given, even empty, takes the place of what is read.
    const auto given = [&options](const char *key, QString &field) {
        const QString k = QString::fromLatin1(key);
        if (!options.contains(k))
            return;
        field = options.value(k).toString();
        // Forcing a non-null empty string keeps a given but empty key apart from an absent one,
        // whose field is left untouched.
        if (field.isNull())
            field = QStringLiteral("");
    };
    given("text", r.text);
    given("title", r.title);
    given("url", r.url);
    r.token = options.value(QStringLiteral("activation-token")).toString();
    if (r.token.isEmpty())
        r.token = options.value(QStringLiteral("desktop-startup-id")).toString();
    if (!access_->Capture(r) && calledFromDBus())
        sendErrorReply(QString::fromLatin1(ScrivelBusNames::NothingToCapture), QuickCapture::NothingMessage());
}

QString ScrivelBus::Sync()
{
    ::Sync::Background *rounds = access_->SyncRounds();
    // Without a bus caller there is no message to answer later, so an empty string returns at
    // once.
    if (!calledFromDBus() || !rounds)
        return QString();
    // The answer follows the round; the bus waits for it.
    setDelayedReply(true);
    // The message and connection are copied into the callback because the D-Bus context is valid
    // only while this slot runs.
    const QDBusMessage call = message();
    QDBusConnection bus = connection();
    rounds->RunNow([call, bus](const ::Sync::Outcome &o) mutable {
        if (o.ok) {
            QString text = ::Sync::Summary(o.counts);
            for (const QString &notice : o.notices)
                text += notice + u'\n';
            bus.send(call.createReply(text));
        } else {
            QString text = o.message;
            for (const QString &notice : o.notices)
                text += u'\n' + notice;
            bus.send(call.createErrorReply(QString::fromLatin1(ScrivelBusNames::SyncFailed), text));
        }
    });
    return QString();
}

QString ScrivelBus::CollectionPath()
{
    return access_->CollectionPath();
}
