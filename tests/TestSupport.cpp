#include "TestSupport.h"

#include <QFile>
#include <sqlite3.h>

MessageRecorder::MessageRecorder(Msg::Answer answer) : questionAnswer(answer)
{
    Msg::SetHandler([this](const Msg::Shown &s) {
        shown.append(s);
        return s.kind == Msg::Kind::Question ? questionAnswer : Msg::Answer::Ok;
    });
}

MessageRecorder::~MessageRecorder()
{
    Msg::SetHandler({});
}

QStringList MessageRecorder::texts() const
{
    QStringList l;
    for (const auto &s : shown)
        l << s.text;
    return l;
}

// Each row comes back as its columns joined by '|', NULL written as <NULL>.
QStringList SqliteRows(const QString &dbPath, const QString &sql)
{
    QStringList rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("<open failed>")};
    }
    sqlite3_stmt *st = nullptr;
    const QByteArray q = sql.toUtf8();
    if (sqlite3_prepare_v2(db, q.constData(), int(q.size()), &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("<prepare failed>")};
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        QStringList cols;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
            if (sqlite3_column_type(st, i) == SQLITE_NULL)
                cols << QStringLiteral("<NULL>");
            else
                cols << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)),
                                          sqlite3_column_bytes(st, i));
        }
        rows << cols.join(u'|');
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

bool SqliteExec(const QString &dbPath, const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(dbPath).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const bool ok = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}
