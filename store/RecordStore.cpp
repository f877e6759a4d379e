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
    ASQLite3DB1 = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName_);
    ASQLite3Query1 = std::make_unique<QSqlQueryModel>();
}

RecordStore::~RecordStore()
{
    ASQLite3Query2.reset();
    ASQLite3Query1->clear();
    ASQLite3Query1.reset();
    ASQLite3DB1.close();
    ASQLite3DB1 = QSqlDatabase();
    QSqlDatabase::removeDatabase(connName_);
}

bool RecordStore::EnsureOpen()
{
    if (ASQLite3DB1.isOpen())
        return true;
    absPath_ = QDir::current().absoluteFilePath(fileName_);
    ASQLite3DB1.setDatabaseName(absPath_);
    // No busy time-out: a file locked by another process fails at once.
    ASQLite3DB1.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    if (!ASQLite3DB1.open()) {
        lastError_ = ASQLite3DB1.lastError().text();
        return false;
    }
    ASQLite3Query2 = std::make_unique<QSqlQuery>(ASQLite3DB1);

    // A fresh install has an empty file: give it the table. A file that is
    // not a database fails this look-up and is left exactly as it is.
    QSqlQuery probe(ASQLite3DB1);
    if (probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND lower(name)='info'")) &&
        probe.next() && probe.value(0).toInt() == 0) {
        probe.finish();
        QSqlQuery create(ASQLite3DB1);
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
    ASQLite3Query1->clear();
    if (listStatement_.sql.isEmpty() || !EnsureOpen())
        return false;
    QSqlQuery q(ASQLite3DB1);
    if (!q.prepare(listStatement_.sql)) {
        lastError_ = q.lastError().text();
        return false;
    }
    for (const QString &v : listStatement_.binds)
        q.addBindValue(v);
    if (!Exec(q))
        return false;
    ASQLite3Query1->setQuery(std::move(q));
    if (ASQLite3Query1->lastError().isValid()) {
        lastError_ = ASQLite3Query1->lastError().text();
        ASQLite3Query1->clear();
        return false;
    }
    while (ASQLite3Query1->canFetchMore())
        ASQLite3Query1->fetchMore();
    if (ASQLite3Query1->lastError().isValid()) {
        lastError_ = ASQLite3Query1->lastError().text();
        ASQLite3Query1->clear();
        return false;
    }
    listOpen_ = true;
    return true;
}

int RecordStore::ListRowCount() const
{
    return listOpen_ ? ASQLite3Query1->rowCount() : 0;
}

QString RecordStore::ListText(int row, const QString &column) const
{
    if (!listOpen_ || row < 0 || row >= ASQLite3Query1->rowCount())
        return QString();
    const QSqlRecord r = ASQLite3Query1->record(row);
    const int i = r.indexOf(column);
    return i < 0 ? QString() : r.value(i).toString();
}

int RecordStore::ListRec(int row) const
{
    if (!listOpen_ || row < 0 || row >= ASQLite3Query1->rowCount())
        return 0;
    const QSqlRecord r = ASQLite3Query1->record(row);
    const int i = r.indexOf(QStringLiteral("rec"));
    return i < 0 ? 0 : r.value(i).toInt();
}

// Runs one statement on the executor, binding its values first.
bool RecordStore::Execute(const QString &sql, const std::function<void(QSqlQuery &)> &bind)
{
    if (!EnsureOpen())
        return false;
    QSqlQuery &q = *ASQLite3Query2;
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
    QSqlQuery &q = *ASQLite3Query2;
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
    if (ASQLite3Query2)
        ASQLite3Query2->finish();
    return ok;
}

bool RecordStore::UpdateRecord(int rec, const Record &r)
{
    const bool ok = Execute(QString::fromLatin1(Statements::UpdateRecordHead) + QString::number(rec),
                            [&](QSqlQuery &q) { bindRecord(q, r, false); });
    if (ASQLite3Query2)
        ASQLite3Query2->finish();
    return ok;
}

bool RecordStore::DeleteRecord(int rec)
{
    const bool ok = Execute(QString::fromLatin1(Statements::DeleteRecord).arg(rec), {});
    if (ASQLite3Query2)
        ASQLite3Query2->finish();
    return ok;
}
