#pragma once
// The running program on the session bus: io.github.scrivel.Scrivel, object
// /io/github/scrivel/Scrivel. The desktop's keyboard settings, the command
// line and other tools call it.
#include "platform/ScrivelBusNames.h"

#include <QDBusContext>
#include <QObject>
#include <QVariantMap>

class QuickAccess;

class ScrivelBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.scrivel.Scrivel")
public:
    explicit ScrivelBus(QuickAccess *access);

public slots:
    void ShowWindow();
    // An empty word keeps the last one, selected.
    void QuickSearch(const QString &word);
    void ShowRecord(qlonglong rec);
    // platform_data as org.freedesktop.Application.Activate carries it:
    // "activation-token" (Wayland) or "desktop-startup-id" (X11).
    void QuickSearchWith(const QString &word, const QVariantMap &platform_data);
    // The capture key's action: a new record in the main window's editor,
    // not yet saved. options: "source" ("selection" or "clipboard"; without
    // it the latest selection or copy), "text", "title", "url" (strings in
    // place of what is read) and "activation-token". Fails with NothingToCapture
    // when there is no text, with InvalidArgs on an unknown source.
    void Capture(const QVariantMap &options);
    // One sync round of the collection (right after the one under way, if
    // any): what it did, as scrivel-cli sync prints it, or the error
    // SyncFailed with the reason.
    QString Sync();
    // The full path of the collection the program has open (the command
    // line asks it for the rounds of that collection only).
    QString CollectionPath();

private:
    QuickAccess *access_;
};
