#include "store/CollectionWrite.h"
#include "store/SearchIndexWrite_p.h"
#include "store/Sqlite.h"
#include "store/Statements.h"

StoredValue StoredValue::FromField(const QString &text)
{
    return text.isEmpty() ? Null() : Text(text.toUtf8());
}

StoredRow StoredRow::FromRecord(const Record &r)
{
    StoredRow row;
    row.lang = StoredValue::FromField(r.lang);
    row.platform = StoredValue::FromField(r.platform);
    row.title = StoredValue::FromField(r.title);
    row.summary = StoredValue::FromField(r.summary);
    row.regday = StoredValue::FromField(r.regday);
    row.URL = StoredValue::FromField(r.URL);
    row.note = StoredValue::FromField(r.note);
    return row;
}

namespace {

bool bindValue(SqliteStatement &st, const char *name, const StoredValue &v)
{
    const int i = st.ParameterIndex(name);
    switch (v.kind) {
    case StoredValue::Kind::Null: return st.BindNull(i);
    case StoredValue::Kind::Text: return st.BindBytes(i, v.text);
    case StoredValue::Kind::Integer: return st.BindInt64(i, v.integer);
    case StoredValue::Kind::Real: return st.BindDouble(i, v.real);
    }
    return false;
}

// The row's values as the named parameters of insert and update; regday
// only where the statement has it.
bool bindRow(SqliteStatement &st, const StoredRow &row)
{
    return bindValue(st, ":lang", row.lang) && bindValue(st, ":platform", row.platform) &&
        bindValue(st, ":title", row.title) && bindValue(st, ":summary", row.summary) &&
        bindValue(st, ":regday", row.regday) && bindValue(st, ":URL", row.URL) && bindValue(st, ":note", row.note);
}

} // namespace

CollectionWrite::CollectionWrite(SqliteDb &db, SearchIndex *index)
    : db_(db), index_(std::make_unique<SearchIndexWrite>(index))
{
    // The table first, outside the transaction, as a fresh file has always
    // been given it; a file that is no database fails the look-up and is
    // left as it is.
    if (!db_.EnsureInfoTable() || !db_.Exec(QStringLiteral("BEGIN IMMEDIATE")))
        return;
    open_ = true;
    index_->Begin(db_);
    began_ = true;
}

CollectionWrite::~CollectionWrite()
{
    Rollback();
}

void CollectionWrite::Rollback()
{
    if (open_) {
        // Keeps the failure the caller will report, not the rollback's.
        const int code = db_.LastCode();
        const QString error = db_.LastError();
        insert_.reset();
        db_.Exec(QStringLiteral("ROLLBACK"));
        db_.NoteFailure(code, error);
    }
    open_ = false;
    began_ = false;
    // The index's part goes with it (SearchIndexWrite rolls back unless
    // Committed()).
}

bool CollectionWrite::Run(SqliteStatement &st, bool *matched)
{
    if (!st.Prepared() || !st.Run())
        return false;
    // Read before the index's own statements run on this connection.
    if (matched)
        *matched = db_.Changes() > 0;
    return true;
}

bool CollectionWrite::Insert(const Record &r, qint64 *rec)
{
    return InsertValues(StoredRow::FromRecord(r), rec);
}

bool CollectionWrite::InsertValues(const StoredRow &row, qint64 *rec)
{
    if (!began_)
        return false;
    // One statement for every insert of this transaction: an import adds
    // many rows.
    if (!insert_)
        insert_ = std::make_unique<SqliteStatement>(db_, QString::fromLatin1(Statements::InsertRecord));
    if (!insert_->Prepared() || !bindRow(*insert_, row) || !Run(*insert_, nullptr))
        return false;
    const qint64 added = db_.LastInsertRowId();
    index_->Added(added);
    if (rec)
        *rec = added;
    return true;
}

bool CollectionWrite::Update(qint64 rec, const Record &r, bool *matched)
{
    if (!began_)
        return false;
    index_->Removing(rec);
    SqliteStatement st(db_, QString::fromLatin1(Statements::UpdateRecordHead) + QString::number(rec));
    if (!bindRow(st, StoredRow::FromRecord(r)) || !Run(st, matched))
        return false;
    index_->Added(rec);
    return true;
}

bool CollectionWrite::UpdateValues(qint64 rec, const StoredRow &row, bool *matched)
{
    if (!began_)
        return false;
    index_->Removing(rec);
    SqliteStatement st(db_, QString::fromLatin1(Statements::UpdateRecordValues));
    if (!bindRow(st, row) || !st.BindInt64(st.ParameterIndex(":rec"), rec) || !Run(st, matched))
        return false;
    index_->Added(rec);
    return true;
}

bool CollectionWrite::Delete(qint64 rec, bool *matched)
{
    if (!began_)
        return false;
    index_->Removing(rec);
    SqliteStatement st(db_, QString::fromLatin1(Statements::DeleteRecord).arg(rec));
    return Run(st, matched);
}

bool CollectionWrite::Commit()
{
    if (!began_)
        return false;
    insert_.reset();
    if (!db_.Exec(QStringLiteral("COMMIT"))) {
        Rollback();
        return false;
    }
    open_ = false;
    began_ = false;
    index_->Committed();
    return true;
}
