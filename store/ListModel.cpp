/*
 * Holds the list statement's rows as a read-only table model. Load and Append check and bind a
 * statement through Prepare. ReadRows then copies each row's text cells as UTF-8 into one arena,
 * records each cell's end offset in ends_ and stores the rec column in recs_. Rows enter the
 * buffers before rows_ counts them. Only after a successful read does Load set rows_ inside its
 * reset, or Append raise it inside a row insertion. On failure Trim cuts the buffers back to
 * rows_. SetColumns must run before reading, since it fixes recColumn_ and each column's text
 * slot.
 */
#include "store/ListModel.h"

#include "store/Sqlite.h"

#include <cstring>
#include <limits>

namespace {

void SetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

RecordListModel::RecordListModel(QObject *parent) : QAbstractTableModel(parent) {}

bool RecordListModel::Load(SqliteDb &db, const ListStatement &st, QString *error)
{
    // The reset starts before the buffers change, so views let go of the old rows first.
    beginResetModel();
    // The buffers keep their size from the list before: a search or a
    // reload reuses memory already mapped instead of faulting it in again.
    Reset(false);
    SqliteStatement stmt(db, st.sql);
    bool ok = Prepare(db, st, stmt, error);
    if (ok) {
        QStringList names;
        for (int c = 0; c < stmt.ColumnCount(); ++c)
            names << QString::fromUtf8(stmt.ColumnName(c));
        SetColumns(names);
        const int read = ReadRows(db, stmt, QDeadlineTimer::Forever, nullptr, error);
        ok = read >= 0;
        if (ok)
            rows_ = read;
    }
    // ReadRows already trimmed the rows, but SetColumns has set names; Reset empties those too, so
    // the failed list has no columns.
    if (!ok)
        Reset(false);
    endResetModel();
    return ok;
}

bool RecordListModel::Append(SqliteDb &db, const ListStatement &st, QDeadlineTimer deadline, bool *ended,
                             QString *error)
{
    if (ended)
        *ended = false;
    SqliteStatement stmt(db, st.sql);
    if (!Prepare(db, st, stmt, error))
        return false;
    // textSlot_ and recColumn_ come from the first Load, so a statement with other columns would
    // put cells in the wrong slots; it is refused instead.
    bool same = stmt.ColumnCount() == names_.size();
    for (int c = 0; same && c < stmt.ColumnCount(); ++c)
        same = QString::fromUtf8(stmt.ColumnName(c)) == names_[c];
    if (!same) {
        SetError(error, QStringLiteral("the statement's columns are not the list's"));
        return false;
    }
    const int read = ReadRows(db, stmt, deadline, ended, error);
    if (read < 0)
        return false;
    if (read > 0) {
        // The rows sit in the buffers already; the view learns of them here.
        beginInsertRows(QModelIndex(), rows_, rows_ + read - 1);
        rows_ += read;
        endInsertRows();
    }
    return true;
}

void RecordListModel::Clear()
{
    beginResetModel();
    Reset(true);
    endResetModel();
}

void RecordListModel::FinishLoading(bool complete)
{
    loading_ = false;
    emit LoadingFinished(complete);
}

void RecordListModel::Reset(bool release)
{
    names_.clear();
    textSlot_.clear();
    recColumn_ = -1;
    textColumns_ = 0;
    rows_ = 0;
    loading_ = false;
    if (release) {
        // Assigning empty containers gives the memory back; the resize(0) below keeps capacity for
        // the next load.
        arena_ = QByteArray();
        ends_ = QList<quint32>();
        recs_ = QList<qint64>();
    } else {
        arena_.resize(0);
        ends_.resize(0);
        recs_.resize(0);
    }
}

// Drops whatever the buffers hold after the first `rows` rows.
void RecordListModel::Trim(int rows)
{
    // With 10 rows of 4 text columns, 40 offsets stay and the arena ends where cell 39 ends.
    const qsizetype cells = qsizetype(rows) * textColumns_;
    ends_.resize(cells);
    arena_.resize(cells == 0 ? 0 : ends_[cells - 1]);
    if (recColumn_ >= 0)
        recs_.resize(rows);
}

void RecordListModel::SetColumns(const QStringList &names)
{
    names_ = names;
    textSlot_.resize(names.size());
    for (int c = 0; c < names.size(); ++c) {
        // Only the first column named rec, in any case, becomes the integer column; any later one
        // is text.
        if (recColumn_ < 0 && names[c].compare(QStringLiteral("rec"), Qt::CaseInsensitive) == 0) {
            recColumn_ = c;
            textSlot_[c] = -1;
        } else {
            // For Title, Language, Platform, RegDay, rec this gives slots 0 to 3, -1 for rec, and
            // textColumns_ 4.
            textSlot_[c] = textColumns_++;
        }
    }
}

bool RecordListModel::Prepare(SqliteDb &db, const ListStatement &st, SqliteStatement &stmt, QString *error)
{
    if (!db.Handle()) {
        SetError(error, QStringLiteral("the database is not open"));
        return false;
    }
    if (!stmt.Prepared()) {
        SetError(error, db.LastError());
        return false;
    }
    // Placeholders are numbered from 1, hence i + 1 when binding.
    if (stmt.ParameterCount() != st.binds.size()) {
        SetError(error, QStringLiteral("parameter count mismatch"));
        return false;
    }
    for (int i = 0; i < st.binds.size(); ++i) {
        if (!stmt.BindText(i + 1, st.binds[i])) {
            SetError(error, db.LastError());
            return false;
        }
    }
    return true;
}

// Capacity beyond the rows is left untouched, so it costs address space but
// no resident memory. One pass: each cell's bytes are copied straight from
// the engine's row into the arena. Rows read here are not shown until the
// caller adds them to rows_; on failure they are dropped again.
int RecordListModel::ReadRows(SqliteDb &db, SqliteStatement &stmt, QDeadlineTimer deadline, bool *ended, QString *error)
{
    const int cols = stmt.ColumnCount();
    int read = 0;
    bool more = true;
    // The clock is looked at every few rows only: a row costs far less.
    while ((read == 0 || read % 16 != 0 || !deadline.hasExpired()) && (more = stmt.Next())) {
        for (int c = 0; c < cols; ++c) {
            if (c == recColumn_) {
                recs_.append(stmt.Int64(c));
            } else {
                qsizetype bytes = 0;
                const char *text = stmt.RawText(c, &bytes);
                // A NULL or empty cell copies nothing but still gets an end offset equal to the
                // one before, so its text is empty.
                if (bytes > 0) {
                    const qsizetype at = arena_.size();
                    arena_.resize(at + bytes);
                    std::memcpy(arena_.data() + at, text, size_t(bytes));
                }
                ends_.append(quint32(arena_.size()));
            }
        }
        ++read;
        // The offsets must still fit.
        if (quint64(arena_.size()) > std::numeric_limits<quint32>::max() ||
            read == std::numeric_limits<int>::max() - rows_) {
            SetError(error, QStringLiteral("the list is too large"));
            // Trimming to rows_ drops only this call's rows; the shown ones stay.
            Trim(rows_);
            return -1;
        }
    }
    if (stmt.Failed()) {
        SetError(error, db.LastError());
        Trim(rows_);
        return -1;
    }
    // more is false only when Next found no further row.
    if (ended)
        *ended = !more;
    return read;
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
    // rec comes back as an integer, every other column as decoded text.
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
    // Row 2 at slot 1 with 4 text columns is cell 9, spanning ends_[8] to ends_[9].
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
    // Counts the elements the buffers hold: 4 bytes per offset, 8 per rec.
    return arena_.size() + ends_.size() * qsizetype(sizeof(quint32)) + recs_.size() * qsizetype(sizeof(qint64));
}
