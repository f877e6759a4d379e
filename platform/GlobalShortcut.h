#pragma once
// Keys that summon the program from any other program: one interface, one
// way per kind of session. On X11 the keys are grabbed on the root window;
// on Wayland the desktop portal's GlobalShortcuts interface binds them,
// where the session offers one. Elsewhere nothing can be bound, and the
// user binds the command line's commands in the desktop's own keyboard
// settings.
//
// The program binds a list of keys, one per purpose (the quick search, ...).
// Each purpose has a stable id, under which the desktop keeps its record of
// the key run after run, and a description the desktop shows.
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class GlobalShortcut : public QObject {
    Q_OBJECT
public:
    enum class Result {
        Taken,       // the key is ours now (Bound() tells which: the desktop may bind another)
        Held,        // another program holds it (or the desktop refused it)
        NotBound,    // the desktop answered without binding it
        Unavailable, // this session cannot bind keys at all
    };

    // One key of the program.
    struct Shortcut {
        QString id;          // the purpose: stable, letters, digits and '-'
        QString description; // what the desktop shows beside the key
        QKeySequence key;    // empty: no key for this purpose
    };
    // What a purpose got: the result, and the key bound for it afterwards
    // (the one asked for, one the desktop chose, or the earlier key when the
    // new one could not be taken; empty when none).
    struct Outcome {
        Result result = Result::Unavailable;
        QKeySequence bound;
    };

    // The purposes.
    static const QString QuickSearchId; // "quick-search"
    static Shortcut QuickSearch(const QKeySequence &key);
    static const QString CaptureId; // "capture": the selection into a new record
    static Shortcut Capture(const QKeySequence &key);

    using QObject::QObject;

    // Whether this session can bind a key at all.
    virtual bool Available() const = 0;
    // Binds every key of list in place of the keys bound before; a purpose
    // missing from the list or with an empty key is released. A key that
    // cannot be taken leaves that purpose's earlier key bound. Two purposes
    // asking for one key: the later one is Held.
    QHash<QString, Outcome> BindAll(const QList<Shortcut> &list);
    // Binds one purpose's key, keeping the other purposes' keys.
    Result Bind(const Shortcut &shortcut);

    // The key bound for a purpose; empty when none.
    QKeySequence Bound(const QString &id) const { return bound_.value(id); }
    // The key last asked for a purpose. Where it differs from Bound(), the
    // desktop bound another key (one the user chose in its settings) or
    // refused the one asked.
    QKeySequence Asked(const QString &id) const { return asked_.value(id).key; }
    // Where the user changes a key that the desktop keeps ("시스템 설정 →
    // 단축키"); empty where the program itself holds its keys (X11).
    virtual QString ChangePlace() const { return QString(); }

    // The way of the running session: X11, the portal, or none.
    static std::unique_ptr<GlobalShortcut> ForSession(QObject *parent = nullptr);

signals:
    // A purpose's key was pressed. token is the activation token the
    // desktop gave with it (Wayland), empty when none.
    void Activated(const QString &id, const QString &token);

protected:
    // The way's own binding: wanted holds every purpose (keys empty for the
    // ones to release), bound the keys bound until now. Returns an outcome
    // for every purpose of wanted.
    virtual QHash<QString, Outcome> BindList(const QList<Shortcut> &wanted,
                                             const QHash<QString, QKeySequence> &bound) = 0;

private:
    QHash<QString, QKeySequence> bound_;
    QHash<QString, Shortcut> asked_;
    QStringList order_; // the purposes in the order first asked
};

// A session that binds no keys.
class NoGlobalShortcut : public GlobalShortcut {
    Q_OBJECT
public:
    using GlobalShortcut::GlobalShortcut;
    bool Available() const override { return false; }

protected:
    QHash<QString, Outcome> BindList(const QList<Shortcut> &wanted, const QHash<QString, QKeySequence> &) override
    {
        QHash<QString, Outcome> out;
        for (const Shortcut &s : wanted)
            out.insert(s.id, {s.key.isEmpty() ? Result::Taken : Result::Unavailable, QKeySequence()});
        return out;
    }
};
