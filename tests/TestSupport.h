#pragma once
// Shared helpers of the test suite.
#include "app/Messages.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

// Records every message box and answers it; installed for its lifetime.
class MessageRecorder {
public:
    explicit MessageRecorder(Msg::Answer questionAnswer = Msg::Answer::Yes);
    ~MessageRecorder();
    QList<Msg::Shown> shown;
    Msg::Answer questionAnswer;
    QStringList texts() const;
    void clear() { shown.clear(); }
};

// Runs a statement on a database file with the C API of SQLite, outside Qt.
QStringList SqliteRows(const QString &dbPath, const QString &sql);
bool SqliteExec(const QString &dbPath, const QString &sql);

QByteArray ReadAll(const QString &path);
void WriteAll(const QString &path, const QByteArray &bytes);
