#include "store/RecordStore.h"
#include "store/Statements.h"

#include <QDir>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>
#include <atomic>

namespace {

std::atomic<int> connectionCounter{0};

// An empty value is stored as NULL.
QVariant textOrNull(const QString &s)
{
    if (s.isEmpty())
        return QVariant(QMetaType::fromType<QString>());
    return s;
}

} // namespace

RecordStore::RecordStore(const QString &fileName)
    : fileName_(fileName), connName_(QStringLiteral("ASQLite3DB1_%1").arg(++connectionCounter))
{
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName_);
    listModel_ = std::make_unique<RecordListModel>();
}

RecordStore::~RecordStore()
{
    executor_.reset();
    listModel_->Clear();
    listModel_.reset();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connName_);
}

bool RecordStore::EnsureOpen()
{
    if (db_.isOpen())
        return true;
    absPath_ = QDir::current().absoluteFilePath(fileName_);
    db_.setDatabaseName(absPath_);
    // No busy time-out: a file locked by another process fails at once.
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    if (!db_.open()) {
        lastError_ = db_.lastError().text();
        return false;
    }
    executor_ = std::make_unique<QSqlQuery>(db_);

    // The list steps its statement through the C API on the connection's
    // own handle, which is sound only when the driver runs on the SQLite
    // library this program is linked with. Otherwise it reads through the
    // driver, slower but the same rows.
    QString why;
    if (SqliteHandleUsable(db_, &why)) {
        listReader_ = RecordListModel::Reader::SqliteHandle;
    } else {
        listReader_ = RecordListModel::Reader::QtSql;
        qWarning("The list is read through the SQL driver: %s", qUtf8Printable(why));
    }

    // A fresh install has an empty file: give it the table. A file that is
    // not a database fails this look-up and is left exactly as it is.
    QSqlQuery probe(db_);
    if (probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND lower(name)='info'")) &&
        probe.next() && probe.value(0).toInt() == 0) {
        probe.finish();
        QSqlQuery create(db_);
        if (!create.exec(QString::fromLatin1(Statements::CreateInfoTable)))
            lastError_ = create.lastError().text();
    }
    return true;
}

bool RecordStore::Exec(QSqlQuery &q)
{
    if (!q.exec()) {
        lastError_ = q.lastError().text();
        return false;
    }
    return true;
}

bool RecordStore::RunList(const ListStatement &st)
{
    listStatement_ = st;
    return LoadList();
}

bool RecordStore::ReopenList()
{
    return LoadList();
}

bool RecordStore::LoadList()
{
    listOpen_ = false;
    if (listStatement_.sql.isEmpty() || !EnsureOpen()) {
        listModel_->Clear();
        return false;
    }
    // One model reset: every row is read and the statement finalized before
    // this returns; on failure the list is empty.
    if (!listModel_->Load(db_, listStatement_, listReader_, &lastError_))
        return false;
    listOpen_ = true;
    return true;
}

int RecordStore::ListRowCount() const
{
    return listOpen_ ? listModel_->rowCount() : 0;
}

QString RecordStore::ListText(int row, const QString &column) const
{
    if (!listOpen_)
        return QString();
    return listModel_->Text(row, listModel_->ColumnIndex(column));
}

int RecordStore::ListRec(int row) const
{
    if (!listOpen_)
        return 0;
    return int(listModel_->Rec(row));
}

// Runs one statement on the executor, binding its values first.
bool RecordStore::Execute(const QString &sql, const std::function<void(QSqlQuery &)> &bind)
{
    if (!EnsureOpen())
        return false;
    QSqlQuery &q = *executor_;
    q.finish();
    if (!q.prepare(sql)) {
        lastError_ = q.lastError().text();
        return false;
    }
    if (bind)
        bind(q);
    return Exec(q);
}

namespace {

// The record's values as the named parameters of insert and update.
void bindRecord(QSqlQuery &q, const Record &r, bool withRegday)
{
    q.bindValue(QStringLiteral(":lang"), textOrNull(r.lang));
    q.bindValue(QStringLiteral(":platform"), textOrNull(r.platform));
    q.bindValue(QStringLiteral(":title"), textOrNull(r.title));
    q.bindValue(QStringLiteral(":summary"), textOrNull(r.summary));
    if (withRegday)
        q.bindValue(QStringLiteral(":regday"), textOrNull(r.regday));
    q.bindValue(QStringLiteral(":URL"), textOrNull(r.URL));
    q.bindValue(QStringLiteral(":note"), textOrNull(r.note));
}

} // namespace

bool RecordStore::ReadRecord(int rec, Record &out)
{
    if (!Execute(QString::fromLatin1(Statements::SelectRecord).arg(rec), {}))
        return false;
    QSqlQuery &q = *executor_;
    Record r;
    r.rec = rec;
    if (q.next()) {
        const QSqlRecord row = q.record();
        auto text = [&](const char *name) {
            const int i = row.indexOf(QString::fromLatin1(name));
            return i < 0 ? QString() : q.value(i).toString();
        };
        r.title = text("title");
        r.summary = text("summary");
        r.lang = text("lang");
        r.platform = text("platform");
        r.regday = text("regday");
        r.URL = text("URL");
        r.note = text("note");
    }
    q.finish(); // release the read cursor
    out = r;
    return true;
}

bool RecordStore::InsertRecord(const Record &r)
{
    const bool ok =
        Execute(QString::fromLatin1(Statements::InsertRecord), [&](QSqlQuery &q) { bindRecord(q, r, true); });
    if (executor_)
        executor_->finish();
    return ok;
}

bool RecordStore::UpdateRecord(int rec, const Record &r)
{
    const bool ok = Execute(QString::fromLatin1(Statements::UpdateRecordHead) + QString::number(rec),
                            [&](QSqlQuery &q) { bindRecord(q, r, false); });
    if (executor_)
        executor_->finish();
    return ok;
}

bool RecordStore::DeleteRecord(int rec)
{
    const bool ok = Execute(QString::fromLatin1(Statements::DeleteRecord).arg(rec), {});
    if (executor_)
        executor_->finish();
    return ok;
}
