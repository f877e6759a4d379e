#include "store/ListModel.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>
#include <limits>

namespace {

// The connection's own sqlite3 handle, or null.
sqlite3 *HandleOf(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    if (!driver)
        return nullptr;
    const QVariant v = driver->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

// Finalizes its statement however the scope is left.
class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    sqlite3_stmt **out() { return &stmt_; }
    sqlite3_stmt *get() const { return stmt_; }

private:
    sqlite3_stmt *stmt_ = nullptr;
};

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

bool SqliteHandleUsable(const QSqlDatabase &db, QString *why)
{
    if (!HandleOf(db)) {
        SetError(why, QStringLiteral("the SQL driver gives no sqlite3 handle"));
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT sqlite_version(), sqlite_source_id()")) || !q.next()) {
        SetError(why, QStringLiteral("cannot ask the driver's SQLite for its version: ") + q.lastError().text());
        return false;
    }
    const QString driverVersion = q.value(0).toString();
    const QString driverSource = q.value(1).toString();
    q.finish();
    const QString ownVersion = QString::fromUtf8(sqlite3_libversion());
    const QString ownSource = QString::fromUtf8(sqlite3_sourceid());
    if (driverVersion != ownVersion || driverSource != ownSource) {
        SetError(why,
                 QStringLiteral("the SQL driver runs SQLite %1 (%2), this program is linked with %3 (%4)")
                     .arg(driverVersion, driverSource, ownVersion, ownSource));
        return false;
    }
    return true;
}

RecordListModel::RecordListModel(QObject *parent) : QAbstractTableModel(parent) {}

bool RecordListModel::Load(const QSqlDatabase &db, const ListStatement &st, Reader reader, QString *error)
{
    beginResetModel();
    // The buffers keep their size from the list before: a search or a
    // reload reuses memory already mapped instead of faulting it in again.
    Reset(false);
    const bool ok = Fill(db, st, reader, error);
    if (!ok)
        Reset(false);
    endResetModel();
    return ok;
}

void RecordListModel::Clear()
{
    beginResetModel();
    Reset(true);
    endResetModel();
}

void RecordListModel::Reset(bool release)
{
    names_.clear();
    textSlot_.clear();
    recColumn_ = -1;
    textColumns_ = 0;
    rows_ = 0;
    if (release) {
        arena_ = QByteArray();
        ends_ = QList<quint32>();
        recs_ = QList<qint64>();
    } else {
        arena_.resize(0);
        ends_.resize(0);
        recs_.resize(0);
    }
}

bool RecordListModel::Fill(const QSqlDatabase &db, const ListStatement &st, Reader reader, QString *error)
{
    // Capacity beyond the rows is left untouched, so it costs address space
    // but no resident memory.
    return reader == Reader::SqliteHandle ? FillFromHandle(db, st, error) : FillFromQtSql(db, st, error);
}

void RecordListModel::SetColumns(const QStringList &names)
{
    names_ = names;
    textSlot_.resize(names.size());
    for (int c = 0; c < names.size(); ++c) {
        if (recColumn_ < 0 && names[c].compare(QStringLiteral("rec"), Qt::CaseInsensitive) == 0) {
            recColumn_ = c;
            textSlot_[c] = -1;
        } else {
            textSlot_[c] = textColumns_++;
        }
    }
}

// Called after a row's cells were appended: the offsets must still fit.
bool RecordListModel::EndRow(QString *error)
{
    if (quint64(arena_.size()) > std::numeric_limits<quint32>::max() || rows_ == std::numeric_limits<int>::max()) {
        SetError(error, QStringLiteral("the list is too large"));
        return false;
    }
    ++rows_;
    return true;
}

bool RecordListModel::FillFromHandle(const QSqlDatabase &db, const ListStatement &st, QString *error)
{
    sqlite3 *h = HandleOf(db);
    if (!h || !db.isOpen()) {
        SetError(error, QStringLiteral("the database is not open"));
        return false;
    }
    Statement stmt;
    const QByteArray sql = st.sql.toUtf8();
    if (sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), stmt.out(), nullptr) != SQLITE_OK) {
        SetError(error, QString::fromUtf8(sqlite3_errmsg(h)));
        return false;
    }
    if (!stmt.get()) {
        SetError(error, QStringLiteral("the statement is empty"));
        return false;
    }
    if (sqlite3_bind_parameter_count(stmt.get()) != st.binds.size()) {
        SetError(error, QStringLiteral("parameter count mismatch"));
        return false;
    }
    for (int i = 0; i < st.binds.size(); ++i) {
        const QByteArray v = st.binds[i].toUtf8();
        if (sqlite3_bind_text(stmt.get(), i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
            SetError(error, QString::fromUtf8(sqlite3_errmsg(h)));
            return false;
        }
    }

    const int cols = sqlite3_column_count(stmt.get());
    QStringList names;
    for (int c = 0; c < cols; ++c)
        names << QString::fromUtf8(sqlite3_column_name(stmt.get(), c));
    SetColumns(names);

    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c) {
            if (c == recColumn_) {
                recs_.append(sqlite3_column_int64(stmt.get(), c));
            } else {
                // column_text before column_bytes: the length of the UTF-8 form.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt.get(), c));
                const int bytes = sqlite3_column_bytes(stmt.get(), c);
                if (text && bytes > 0) {
                    const qsizetype at = arena_.size();
                    arena_.resize(at + bytes);
                    std::memcpy(arena_.data() + at, text, size_t(bytes));
                }
                ends_.append(quint32(arena_.size()));
            }
        }
        if (!EndRow(error))
            return false;
    }
    if (rc != SQLITE_DONE) {
        SetError(error, QString::fromUtf8(sqlite3_errmsg(h)));
        return false;
    }
    return true;
}

bool RecordListModel::FillFromQtSql(const QSqlDatabase &db, const ListStatement &st, QString *error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(st.sql)) {
        SetError(error, q.lastError().text());
        return false;
    }
    for (const QString &v : st.binds)
        q.addBindValue(v);
    if (!q.exec()) {
        SetError(error, q.lastError().text());
        return false;
    }
    const QSqlRecord record = q.record();
    QStringList names;
    for (int c = 0; c < record.count(); ++c)
        names << record.fieldName(c);
    SetColumns(names);
    const int cols = int(names.size());
    while (q.next()) {
        for (int c = 0; c < cols; ++c) {
            const QVariant v = q.value(c);
            if (c == recColumn_) {
                recs_.append(v.toLongLong());
            } else {
                arena_.append(v.toString().toUtf8());
                ends_.append(quint32(arena_.size()));
            }
        }
        if (!EndRow(error))
            return false;
    }
    if (q.lastError().isValid()) {
        SetError(error, q.lastError().text());
        return false;
    }
    q.finish();
    return true;
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int RecordListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(names_.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid() || index.row() >= rows_ ||
        index.column() >= names_.size())
        return QVariant();
    if (index.column() == recColumn_)
        return QVariant(qlonglong(recs_[index.row()]));
    return Text(index.row(), index.column());
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < names_.size())
        return names_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

int RecordListModel::ColumnIndex(const QString &name) const
{
    for (int c = 0; c < names_.size(); ++c) {
        if (names_[c].compare(name, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QString RecordListModel::Text(int row, int column) const
{
    if (row < 0 || row >= rows_ || column < 0 || column >= names_.size())
        return QString();
    if (column == recColumn_)
        return QString::number(recs_[row]);
    const qsizetype cell = qsizetype(row) * textColumns_ + textSlot_[column];
    const quint32 begin = cell == 0 ? 0 : ends_[cell - 1];
    return QString::fromUtf8(arena_.constData() + begin, qsizetype(ends_[cell] - begin));
}

qint64 RecordListModel::Rec(int row) const
{
    if (recColumn_ < 0 || row < 0 || row >= rows_)
        return 0;
    return recs_[row];
}

qsizetype RecordListModel::ByteSize() const
{
    return arena_.size() + ends_.size() * qsizetype(sizeof(quint32)) + recs_.size() * qsizetype(sizeof(qint64));
}
