#include "store/SearchIndex.h"
#include "store/SearchIndexWrite_p.h"
#include "store/Sqlite.h"
#include "store/TextRules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Bump when the tokens or the tables change: an older cache is replaced.
constexpr int FormatVersion = 2;
constexpr const char *TokenizerName = "scrivel_pairs";
// More candidates than this share of the rows: reading them one by one is no
// faster than the plain statement's scan.
constexpr double CandidateShareLimit = 0.3;
// The cache connection waits this long for the other writer of the cache.
constexpr int CacheBusyMs = 1000;

// --- Tokens ---------------------------------------------------------------

// One character as SQLite's LIKE reads it: a lead byte and every
// continuation byte after it, overlong forms, surrogates and U+FFFE/F read
// as U+FFFD, a stray continuation byte as its own value. Reading text the
// same way keeps every match of LIKE among the index's candidates.
const unsigned char LeadBits[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

quint32 ReadChar(const unsigned char *&p, const unsigned char *end)
{
    quint32 c = *p++;
    if (c >= 0xc0) {
        c = LeadBits[c - 0xc0];
        while (p < end && (*p & 0xc0) == 0x80)
            c = (c << 6) + (0x3f & *p++);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
            c = 0xFFFD;
    }
    // LIKE folds ASCII letters only.
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    return c;
}

// A character's bytes in a token: UTF-8, and U+FFFD for what UTF-8 cannot
// hold (several values share it, which only widens the candidates).
int PutChar(quint32 c, char *out)
{
    // FTS5 refuses a token holding a NUL byte. LIKE reads text only up to
    // its first NUL, so what a NUL pairs with is only ever a wider
    // candidate, and U+FFFD stands for it.
    if (c > 0x10FFFF || c == 0)
        c = 0xFFFD;
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// Calls onPair(first, second, start, end) for every pair of neighbouring
// characters, with their byte range in text.
template <typename OnPair> int ForEachPair(const char *text, int n, OnPair onPair)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(text);
    const auto *p = begin;
    const auto *end = begin + n;
    if (p >= end)
        return SQLITE_OK;
    const unsigned char *prevStart = p;
    quint32 prev = ReadChar(p, end);
    while (p < end) {
        const unsigned char *start = p;
        const quint32 c = ReadChar(p, end);
        const int rc = onPair(prev, c, int(prevStart - begin), int(p - begin));
        if (rc != SQLITE_OK)
            return rc;
        prev = c;
        prevStart = start;
    }
    return SQLITE_OK;
}

// The token of a pair: both characters' bytes; returns its length.
int PairToken(quint32 first, quint32 second, char *token)
{
    const int len = PutChar(first, token);
    return len + PutChar(second, token + len);
}

int PairsCreate(void *, const char **, int, Fts5Tokenizer **out)
{
    *out = reinterpret_cast<Fts5Tokenizer *>(sqlite3_malloc(8));
    return *out ? SQLITE_OK : SQLITE_NOMEM;
}

void PairsDelete(Fts5Tokenizer *t)
{
    sqlite3_free(t);
}

// A document's pairs, each once: the index keeps no positions (detail=none),
// so a repeated pair adds nothing but work. A query (one quoted pair) and the
// removal of a document give the same set as its insertion.
class PairSet {
public:
    void Reset(int bytes)
    {
        size_t want = 64;
        shift_ = 58;
        while (want < size_t(bytes) * 2) {
            want *= 2;
            --shift_;
        }
        if (slots_.size() < want)
            slots_.resize(want);
        mask_ = want - 1;
        std::fill(slots_.begin(), slots_.begin() + qsizetype(want), 0);
    }
    // True the first time a pair is seen since Reset.
    bool Insert(quint64 key)
    {
        key += 1; // 0 marks an empty slot
        // The product's top bits depend on every bit of the key.
        size_t i = size_t((key * 0x9E3779B97F4A7C15ull) >> shift_);
        while (slots_[i] != 0) {
            if (slots_[i] == key)
                return false;
            i = (i + 1) & mask_;
        }
        slots_[i] = key;
        return true;
    }

private:
    std::vector<quint64> slots_;
    size_t mask_ = 0;
    int shift_ = 58;
};

int PairsTokenize(Fts5Tokenizer *, void *ctx, int flags, const char *text, int n,
                  int (*xToken)(void *, int, const char *, int, int, int))
{
    if (!(flags & FTS5_TOKENIZE_DOCUMENT)) {
        return ForEachPair(text, n, [&](quint32 first, quint32 second, int start, int end) {
            char token[8];
            return xToken(ctx, 0, token, PairToken(first, second, token), start, end);
        });
    }
    thread_local PairSet seen;
    seen.Reset(n);
    return ForEachPair(text, n, [&](quint32 first, quint32 second, int start, int end) {
        if (!seen.Insert((quint64(first) << 32) | second))
            return SQLITE_OK;
        char token[8];
        return xToken(ctx, 0, token, PairToken(first, second, token), start, end);
    });
}

fts5_tokenizer PairsTokenizer = {PairsCreate, PairsDelete, PairsTokenize};

bool RegisterTokenizer(sqlite3 *db)
{
    fts5_api *api = nullptr;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_pointer(st, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(st);
    sqlite3_finalize(st);
    if (!api || api->iVersion < 2)
        return false;
    return api->xCreateTokenizer(api, TokenizerName, nullptr, &PairsTokenizer, nullptr) == SQLITE_OK;
}

// The MATCH expression that every text LIKE '%word%' matches satisfies: each pair of characters of each stretch of the word
// between wildcards. Empty when the word gives no pair, or holds a
// character LIKE may compare by its bytes instead (U+0080).
QString MatchExpression(const QString &word)
{
    if (word.contains(QChar(0x80)))
        return QString();
    QSet<QByteArray> seen;
    QStringList terms;
    for (const QString &stretch : word.split(QRegularExpression(QStringLiteral("[%_]")), Qt::SkipEmptyParts)) {
        const QByteArray utf8 = stretch.toUtf8();
        const auto *begin = reinterpret_cast<const unsigned char *>(utf8.constData());
        const auto *end = begin + utf8.size();
        // The pair's own bytes of the word, quoted: the tokenizer reads them
        // back into the one token they give.
        const unsigned char *p = begin;
        if (p >= end)
            continue;
        const unsigned char *prevStart = p;
        ReadChar(p, end);
        while (p < end) {
            const unsigned char *start = p;
            ReadChar(p, end);
            QByteArray pair(reinterpret_cast<const char *>(prevStart), p - prevStart);
            // Folded for the duplicate check only.
            if (!seen.contains(pair.toLower())) {
                seen.insert(pair.toLower());
                terms << QStringLiteral("\"") + QString::fromUtf8(pair).replace(u'"', QStringLiteral("\"\"")) +
                        QStringLiteral("\"");
            }
            prevStart = start;
        }
    }
    if (terms.isEmpty())
        return QString();
    return terms.join(QStringLiteral(" AND "));
}

// --- The cache file -----------------------------------------------------

QString Sha256Hex(const QByteArray &b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex());
}

// One index per searched column, so that a search looks in its targets
// alone: the collection's column and the index's table, in the order the
// list's targets are named.
struct IndexedColumn {
    const char *column;
    const char *table;
};
const IndexedColumn Indexed[] = {
    {"title", "terms_title"}, {"summary", "terms_summary"}, {"note", "terms_note"}, {"URL", "terms_url"}};

// Contentless (the text stays in the collection only), row numbers without
// positions (detail=none) and no column sizes: the smallest index that
// still finds every row holding all the pairs of a word.
const char *const CreateTable = "CREATE VIRTUAL TABLE %1 USING fts5(t, content='', detail=none, columnsize=0, "
                                "tokenize='scrivel_pairs')";

struct Meta {
    CollectionState state;
    // Every row below this rec is indexed: the build starts at the lowest
    // rec there can be (rec may be 0 or negative).
    qint64 next = std::numeric_limits<qint64>::min();
    bool complete = false;
    qint64 rows = 0;
    bool operator==(const Meta &) const = default;
};

// The candidates of the last look-up, for the same word and targets while
// the index is as it was: a list read in slices asks again for every slice.
struct LastLookup {
    QString match;
    QStringList lookups;
    Meta meta;
    bool tooMany = false;
    std::vector<qint64> recs; // sorted, each once
};

QString CandidateList(std::vector<qint64>::const_iterator begin, std::vector<qint64>::const_iterator end)
{
    QByteArray list("[");
    for (auto it = begin; it != end; ++it) {
        if (it != begin)
            list += ',';
        list += QByteArray::number(*it);
    }
    list += ']';
    return QString::fromLatin1(list);
}

// The list statement with the candidates in front of its conditions.
ListStatement WithCandidates(const ListQueryState &state, const ListPart &part,
                             std::vector<qint64>::const_iterator begin, std::vector<qint64>::const_iterator end,
                             SearchIndex::Plan *plan)
{
    if (plan)
        *plan = SearchIndex::Plan::Index;
    return BuildListSQL(state, QStringLiteral("rec IN (SELECT value FROM json_each(?))"), CandidateList(begin, end),
                        part);
}

// A part of the list with a limit is looked up window by window of recs,
// from the part's first rec on in the list's order: a word in many rows
// fills the part from the first window, without reading all its rows from
// the index, and a rare one is found in a few windows, each four times the
// one before.
class NewestWindows {
public:
    struct Window {
        bool valid = false;
        qint64 low = 0, high = 0;
        qint64 span = 0;
    };
    // The recs low..high (inclusive), newest first or not.
    NewestWindows(qint64 low, qint64 high, bool newestFirst, int limit)
        : low_(low), high_(high), desc_(newestFirst), firstSpan_(std::max<qint64>(FirstSpan, qint64(limit) * 8))
    {
    }
    Window First() const { return Make(desc_ ? high_ : low_, firstSpan_); }
    Window Next(const Window &w) const
    {
        if (desc_ ? w.low <= low_ : w.high >= high_)
            return {};
        const qint64 span = w.span > std::numeric_limits<qint64>::max() / Growth ? w.span : w.span * Growth;
        return Make(desc_ ? w.low - 1 : w.high + 1, span);
    }

    static constexpr qint64 FirstSpan = 4096;
    static constexpr qint64 Growth = 4;

private:
    // The window of span recs that starts at start, in the list's order,
    // cut at the part's end.
    Window Make(qint64 start, qint64 span) const
    {
        Window w;
        if (low_ > high_)
            return w;
        w.valid = true;
        w.span = span;
        if (desc_) {
            // Differences taken unsigned: recs may lie anywhere in 64 bits.
            w.high = start;
            w.low = quint64(start) - quint64(low_) < quint64(span) ? low_ : start - (span - 1);
        } else {
            w.low = start;
            w.high = quint64(high_) - quint64(start) < quint64(span) ? high_ : start + (span - 1);
        }
        return w;
    }

    qint64 low_, high_;
    bool desc_;
    qint64 firstSpan_;
};

} // namespace

struct SearchIndex::Impl {
    QString collection; // canonical path
    QString path;
    SqliteDb db;
    bool usable = false;
    std::optional<LastLookup> last;
    dev_t fileDevice = 0; // the cache file this connection has open
    ino_t fileInode = 0;
    // The build stopped for good at this state of the collection.
    std::optional<CollectionState> stalledAt;
    QString stalled;

    bool OpenFile();
    bool Prepare();
    // The cache failed: anything but a lock held by another discards it.
    // Returns true when it was discarded.
    bool DiscardOnFailure();
    // The files under the open connection are still the ones it opened
    // (nobody deleted or replaced the cache, its -wal or its -shm); else
    // the cache is discarded.
    bool FilesIntact();
    bool ReadMeta(Meta &m);
    bool WriteMeta(const Meta &m);
    bool IndexRow(SqliteDb &source, qint64 rec, bool remove);
    // The recs of the part's rows (at most its limit), looked up window by
    // window and checked with the list statement on reader (the
    // collection), inside the
    // caller's read transaction; false on any failure.
    bool PartThroughWindows(SqliteDb &reader, const ListQueryState &state, const QStringList &lookups,
                            const QString &match, const ListPart &part, const CollectionState &now,
                            std::vector<qint64> *rows);
};

namespace {

bool IsRegularOrAbsent(const QString &path)
{
    const QFileInfo fi(path);
    return !fi.isSymLink() && (!fi.exists() || fi.isFile());
}

void RemoveCacheFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString p = path + QString::fromLatin1(suffix);
        if (IsRegularOrAbsent(p))
            QFile::remove(p);
    }
}

} // namespace

bool SearchIndex::Impl::OpenFile()
{
    for (const char *suffix : {"", "-wal", "-shm"}) {
        if (!IsRegularOrAbsent(path + QString::fromLatin1(suffix)))
            return false;
    }
    if (!db.Open(path, SqliteDb::Mode::ReadWriteCreate, CacheBusyMs))
        return false;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        db.Close();
        return false;
    }
    fileDevice = st.st_dev;
    fileInode = st.st_ino;
    if (!RegisterTokenizer(db.Handle())) {
        db.Close();
        return false;
    }
    // The cache is ours alone to lose: WAL lets the window read while the
    // build writes, and a torn last transaction only means a rebuild.
    SqliteStatement mode(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    if (!mode.Prepared() || !mode.Next() || mode.Text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        db.Close();
        return false;
    }
    mode.Reset();
    return db.Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
}

// Opens the cache and makes sure it is one of ours for this collection;
// anything else in its place is replaced by an empty index.
bool SearchIndex::Impl::Prepare()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            db.Close();
            RemoveCacheFiles(path);
        }
        if (!OpenFile() || !db.Exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            // Another process holds the cache (it may be creating it right
            // now): it is left alone, and searches are plain this time.
            if (db.Busy()) {
                db.Close();
                return false;
            }
            continue;
        }
        bool ok = false;
        {
            SqliteStatement probe(db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
            const bool read = probe.Prepared() && probe.Next();
            const qint64 objects = read ? probe.Int64(0) : -1;
            probe.Reset();
            if (objects == 0) {
                ok = db.Exec(QStringLiteral("CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID"));
                for (const IndexedColumn &c : Indexed)
                    ok = ok && db.Exec(QString::fromLatin1(CreateTable).arg(QString::fromLatin1(c.table)));
                SqliteStatement put(db, QStringLiteral("INSERT INTO meta VALUES(?, ?)"));
                auto set = [&](const char *key, const QString &value) {
                    put.BindText(1, QString::fromLatin1(key));
                    put.BindText(2, value);
                    ok = ok && put.Run();
                };
                set("format", QString::number(FormatVersion));
                set("collection", collection);
                ok = ok && WriteMeta(Meta());
            } else if (objects > 0) {
                SqliteStatement check(db,
                                      QStringLiteral("SELECT (SELECT value FROM meta WHERE key='format'), "
                                                     "(SELECT value FROM meta WHERE key='collection'), "
                                                     "(SELECT count(*) FROM terms_title_config)"));
                ok = check.Prepared() && check.Next() && check.Text(0) == QString::number(FormatVersion) &&
                    check.Text(1) == collection;
                check.Reset();
            }
        }
        if (ok && db.Exec(QStringLiteral("COMMIT")))
            return true;
        db.Exec(QStringLiteral("ROLLBACK"));
        // Another process may be creating the same cache right now: a busy
        // cache is left alone rather than replaced.
        if (db.Busy())
            return false;
    }
    db.Close();
    return false;
}

bool SearchIndex::Impl::ReadMeta(Meta &m)
{
    SqliteStatement q(db, QStringLiteral("SELECT key, value FROM meta"));
    if (!q.Prepared())
        return false;
    struct {
        const char *key;
        qint64 *value;
    } fields[] = {{"counter", &m.state.counter}, {"size", &m.state.size},   {"maxrec", &m.state.maxRec},
                  {"device", &m.state.device},   {"inode", &m.state.inode}, {"mtime", &m.state.modifiedNs},
                  {"ctime", &m.state.changedNs}, {"next", &m.next},         {"rows", &m.rows}};
    qint64 known = 0, complete = 0;
    int seen = 0;
    while (q.Next()) {
        const QByteArray key = q.Utf8(0);
        qint64 *target = key == "known" ? &known : key == "complete" ? &complete : nullptr;
        for (const auto &f : fields) {
            if (key == f.key)
                target = f.value;
        }
        if (target) {
            *target = q.Int64(1);
            ++seen;
        }
    }
    m.state.known = known != 0;
    m.complete = complete != 0;
    if (q.Failed())
        return false;
    if (seen != int(std::size(fields)) + 2) {
        db.NoteFailure(SQLITE_CORRUPT, QStringLiteral("the index's meta rows are incomplete"));
        return false;
    }
    return true;
}

bool SearchIndex::Impl::WriteMeta(const Meta &m)
{
    SqliteStatement put(db, QStringLiteral("INSERT OR REPLACE INTO meta VALUES(?, ?)"));
    bool ok = put.Prepared();
    auto set = [&](const char *key, qint64 v) {
        put.BindText(1, QString::fromLatin1(key));
        put.BindInt64(2, v);
        ok = ok && put.Run();
    };
    set("known", m.state.known);
    set("counter", m.state.counter);
    set("size", m.state.size);
    set("maxrec", m.state.maxRec);
    set("device", m.state.device);
    set("inode", m.state.inode);
    set("mtime", m.state.modifiedNs);
    set("ctime", m.state.changedNs);
    set("next", m.next);
    set("complete", m.complete);
    set("rows", m.rows);
    return ok;
}

// Adds the row's current text to the index, or removes it (a contentless
// index forgets a row only when given the text it was indexed with, which is
// the row as the collection holds it now, before the change).
bool SearchIndex::Impl::IndexRow(SqliteDb &source, qint64 rec, bool remove)
{
    SqliteStatement row(source, QStringLiteral("SELECT title, summary, note, URL FROM info WHERE rec=?"));
    if (!row.Prepared())
        return false;
    row.BindInt64(1, rec);
    if (!row.Next())
        return !row.Failed(); // no such row: nothing to index
    bool ok = true;
    qsizetype n = 0;
    for (int c = 0; c < 4 && ok; ++c) {
        // A NULL is not indexed (it matches no LIKE), so there is nothing
        // to remove either.
        if (row.IsNull(c))
            continue;
        const QString table = QString::fromLatin1(Indexed[c].table);
        SqliteStatement put(db,
                            remove ? QStringLiteral("INSERT INTO %1(%1, rowid, t) VALUES('delete', ?, ?)").arg(table)
                                   : QStringLiteral("INSERT INTO %1(rowid, t) VALUES(?, ?)").arg(table));
        put.BindInt64(1, rec);
        const char *text = row.RawText(c, &n);
        put.BindUtf8(2, text, n);
        ok = put.Prepared() && put.Run();
    }
    row.Reset();
    return ok;
}

bool SearchIndex::Impl::DiscardOnFailure()
{
    if (!db.Handle() || db.LastCode() == SQLITE_OK || db.Busy())
        return false;
    db.Exec(QStringLiteral("ROLLBACK"));
    db.Close();
    RemoveCacheFiles(path);
    last.reset();
    usable = Prepare();
    return true;
}

bool SearchIndex::Impl::FilesIntact()
{
    // While a connection in WAL mode is open, its -wal and -shm stay: one
    // gone means someone removed it, and the connection writes where no
    // other reader looks.
    struct stat st;
    const bool same = ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == fileDevice &&
        st.st_ino == fileInode && QFileInfo::exists(path + QStringLiteral("-shm")) &&
        QFileInfo::exists(path + QStringLiteral("-wal"));
    if (same)
        return true;
    db.Close();
    RemoveCacheFiles(path);
    last.reset();
    usable = Prepare();
    return false;
}

// --- SearchIndex ------------------------------------------------------------

SearchIndex::SearchIndex(const QString &collectionPath) : d(std::make_unique<Impl>())
{
    d->collection = QFileInfo(collectionPath).canonicalFilePath();
    d->path = CachePath(collectionPath);
    if (d->path.isEmpty() || !QDir().mkpath(QFileInfo(d->path).absolutePath()))
        return;
    d->usable = d->Prepare();
}

SearchIndex::~SearchIndex() = default;

std::unique_ptr<SearchIndex> SearchIndex::OpenExisting(const QString &collectionPath)
{
    const QString path = CachePath(collectionPath);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    auto index = std::make_unique<SearchIndex>(collectionPath);
    if (!index->Usable())
        return nullptr;
    return index;
}

QString SearchIndex::CachePath(const QString &collectionPath)
{
    const QString canonical = QFileInfo(collectionPath).canonicalFilePath();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (canonical.isEmpty() || base.isEmpty())
        return QString();
    return base + QStringLiteral("/Scrivel/") + Sha256Hex(QFile::encodeName(canonical)) + QStringLiteral(".idx");
}

QString SearchIndex::Stalled() const
{
    return d->stalled;
}

QString SearchIndex::Path() const
{
    return d->path;
}

bool SearchIndex::Usable() const
{
    return d->usable;
}

std::mutex &SearchIndex::WriteGate()
{
    static std::mutex gate;
    return gate;
}

namespace {

// Writers waiting for the gate: the build ends its slice at the next row.
std::atomic<int> writersWaiting{0};

std::unique_lock<std::mutex> TakeGateAsWriter()
{
    ++writersWaiting;
    std::unique_lock<std::mutex> lock(SearchIndex::WriteGate());
    --writersWaiting;
    return lock;
}

} // namespace

QList<QByteArray> SearchIndex::Tokens(const QByteArray &utf8)
{
    QList<QByteArray> out;
    ForEachPair(utf8.constData(), int(utf8.size()), [&](quint32 first, quint32 second, int, int) {
        char token[8];
        out << QByteArray(token, PairToken(first, second, token));
        return SQLITE_OK;
    });
    return out;
}

CollectionState SearchIndex::ReadState(SqliteDb &collection)
{
    CollectionState s;
    sqlite3 *h = collection.Handle();
    if (!h)
        return s;
    {
        SqliteStatement max(collection, QStringLiteral("SELECT max(rec) FROM info"));
        if (!max.Prepared() || !max.Next())
            return s;
        s.maxRec = max.Int64(0);
        max.Reset();
    }
    {
        // The index follows rows by rec as the integer key, and sees only
        // the rows our writers name: a trigger that changes others, or a
        // rec of another kind, leave it no state to vouch for.
        SqliteStatement shape(collection,
                              QStringLiteral("SELECT (SELECT count(*) FROM sqlite_master WHERE type='trigger' "
                                             "AND tbl_name='info' COLLATE NOCASE), "
                                             "(SELECT count(*) FROM pragma_table_info('info') WHERE pk > 0), "
                                             "(SELECT count(*) FROM pragma_table_info('info') WHERE pk = 1 "
                                             "AND name='rec' COLLATE NOCASE AND type='INTEGER' COLLATE NOCASE)"));
        if (!shape.Prepared() || !shape.Next() || shape.Int64(0) != 0 || shape.Int64(1) != 1 || shape.Int64(2) != 1)
            return s;
        shape.Reset();
    }
    const char *name = sqlite3_db_filename(h, "main");
    if (!name || !*name || QFileInfo::exists(QFile::decodeName(name) + QStringLiteral("-wal")))
        return s;
    struct stat st;
    if (::stat(name, &st) != 0)
        return s;
    s.device = qint64(st.st_dev);
    s.inode = qint64(st.st_ino);
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods)
        return s;
    // Read through the engine's own descriptor: opening and closing one of
    // ours on the file would drop the engine's POSIX locks on it.
    unsigned char header[100];
    sqlite3_int64 size = 0;
    if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK ||
        file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        return s;
    // Bytes 18 and 19 are 2 in WAL mode.
    if (header[18] == 2 || header[19] == 2)
        return s;
    s.counter = (qint64(header[24]) << 24) | (header[25] << 16) | (header[26] << 8) | header[27];
    s.size = size;
    s.known = true;
    return s;
}

bool SearchIndex::CurrentFor(const CollectionState &state)
{
    if (!d->usable || !state.known)
        return false;
    Meta m;
    return d->ReadMeta(m) && m.complete && m.state == state;
}

ListStatement SearchIndex::Statement(SqliteDb &collection, const ListQueryState &state, Plan *plan,
                                     const ListPart &part)
{
    if (plan)
        *plan = Plan::Plain;
    const ListStatement plain = BuildListSQL(state, QString(), QString(), part);
    const QString word = TextRules::Trim(state.word);
    if (!d->usable || word.isEmpty() || word.contains(QChar(u'\0')))
        return plain;
    // A word longer than LIKE takes fails the plain statement; it fails the
    // same way here rather than finding nothing.
    if (collection.Handle() &&
        word.toUtf8().size() + 2 > sqlite3_limit(collection.Handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1))
        return plain;
    const bool targets[] = {state.title, state.summary, state.note, state.url};
    QStringList lookups;
    // The note first: it holds most of the text, so a word in too many rows
    // is found out before the other targets' rows are read.
    for (int c : {2, 0, 1, 3}) {
        if (targets[c])
            lookups
                << QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ?").arg(QString::fromLatin1(Indexed[c].table));
    }
    if (lookups.isEmpty())
        return plain;
    const QString match = MatchExpression(word);
    if (match.isEmpty())
        return plain;

    const CollectionState now = ReadState(collection);
    if (!now.known || !d->FilesIntact())
        return plain;
    d->db.NoteFailure(SQLITE_OK, QString()); // what fails from here on is this search's
    if (!d->db.Exec(QStringLiteral("BEGIN"))) {
        d->DiscardOnFailure();
        return plain;
    }
    Meta m;
    bool ok = d->ReadMeta(m);
    if (!ok) {
        d->DiscardOnFailure();
        return plain;
    }
    ok = m.complete && m.state == now;
    const bool cached = d->last && d->last->match == match && d->last->lookups == lookups && d->last->meta == m;
    if (ok && !cached && part.limit > 0) {
        // A part of a few rows: its rows, found window by window from its
        // first rec on, are the candidates (see NewestWindows).
        std::vector<qint64> rows;
        const bool found = d->PartThroughWindows(collection, state, lookups, match, part, now, &rows);
        if (!found) {
            // A failed check (a newer word interrupted it) leaves the
            // cache alone; a failed cache is discarded.
            if (!d->DiscardOnFailure())
                d->db.Exec(QStringLiteral("COMMIT"));
            return plain;
        }
        d->db.Exec(QStringLiteral("COMMIT"));
        return WithCandidates(state, part, rows.begin(), rows.end(), plan);
    }
    if (ok && !cached) {
        // Each target's rows on their own, so that a word in too many rows
        // stops the look-up early: the union holds at least as many rows as
        // any one target.
        const qint64 limit = std::max<qint64>(1, qint64(double(m.rows) * CandidateShareLimit));
        LastLookup found{match, lookups, m, false, {}};
        std::vector<qint64> &recs = found.recs;
        bool read = true;
        for (const QString &lookup : lookups) {
            SqliteStatement q(d->db, lookup);
            read = q.Prepared();
            if (!read)
                break;
            q.BindText(1, match);
            qint64 n = 0;
            while (!found.tooMany && q.Next()) {
                recs.push_back(q.Int64(0));
                found.tooMany = ++n > limit;
            }
            read = !q.Failed();
            q.Reset();
            if (!read || found.tooMany)
                break;
        }
        std::sort(recs.begin(), recs.end());
        recs.erase(std::unique(recs.begin(), recs.end()), recs.end());
        found.tooMany = found.tooMany || qint64(recs.size()) > limit;
        if (found.tooMany)
            recs.clear();
        ok = read;
        if (read)
            d->last = std::move(found);
        else
            d->last.reset();
    }
    if (!ok && d->DiscardOnFailure())
        return plain;
    d->db.Exec(QStringLiteral("COMMIT"));
    if (!ok || d->last->tooMany)
        return plain;
    const std::vector<qint64> &recs = d->last->recs;
    const auto begin = std::lower_bound(recs.begin(), recs.end(), part.LowestRec(state.newestFirst));
    const auto end = std::upper_bound(begin, recs.end(), part.HighestRec(state.newestFirst));
    return WithCandidates(state, part, begin, end, plan);
}

bool SearchIndex::Impl::PartThroughWindows(SqliteDb &reader, const ListQueryState &state,
                                           const QStringList &lookups, const QString &match, const ListPart &part,
                                           const CollectionState &now, std::vector<qint64> *rows)
{
    const bool desc = state.newestFirst;
    qint64 low = part.LowestRec(desc), high = part.HighestRec(desc);
    {
        SqliteStatement min(reader, QStringLiteral("SELECT min(rec) FROM info"));
        if (!min.Prepared() || !min.Next())
            return false;
        if (min.IsNull(0))
            return true; // no rows at all
        low = std::max(low, min.Int64(0));
        min.Reset();
    }
    high = std::min(high, now.maxRec);
    std::vector<qint64> windowRecs;
    const NewestWindows windows(low, high, desc, part.limit);
    for (NewestWindows::Window w = windows.First(); w.valid; w = windows.Next(w)) {
        // The index's candidates within the window, every target's.
        windowRecs.clear();
        for (const QString &lookup : lookups) {
            SqliteStatement q(db, lookup + QStringLiteral(" AND rowid BETWEEN ? AND ?"));
            if (!q.Prepared())
                return false;
            q.BindText(1, match);
            q.BindInt64(2, w.low);
            q.BindInt64(3, w.high);
            while (q.Next())
                windowRecs.push_back(q.Int64(0));
            if (q.Failed())
                return false;
            q.Reset();
        }
        if (windowRecs.empty())
            continue;
        std::sort(windowRecs.begin(), windowRecs.end());
        windowRecs.erase(std::unique(windowRecs.begin(), windowRecs.end()), windowRecs.end());
        // Each checked by the list statement itself, for the rows the part
        // still lacks, in the list's order.
        ListPart rest = part;
        rest.limit = part.limit - int(rows->size());
        const ListStatement check = BuildListSQL(state, QStringLiteral("rec IN (SELECT value FROM json_each(?))"),
                                                 CandidateList(windowRecs.begin(), windowRecs.end()), rest);
        SqliteStatement q(reader, check.sql);
        if (!q.Prepared())
            return false;
        for (int i = 0; i < check.binds.size(); ++i)
            q.BindText(i + 1, check.binds.at(i));
        while (q.Next())
            rows->push_back(q.Int64(ListIndex(ListColumn::Rec)));
        if (q.Failed())
            return false;
        q.Reset();
        if (int(rows->size()) >= part.limit)
            break;
    }
    std::sort(rows->begin(), rows->end());
    return true;
}

SearchIndex::Step SearchIndex::BuildSlice(SqliteDb &collection, int budgetMs, double *progress)
{
    if (!d->usable || !d->FilesIntact())
        return Step::Failed;
    d->db.NoteFailure(SQLITE_OK, QString());
    QElapsedTimer clock;
    clock.start();
    std::lock_guard gate(WriteGate());
    if (!collection.Exec(QStringLiteral("BEGIN")))
        return collection.Busy() ? Step::Busy : Step::Failed;
    const CollectionState now = ReadState(collection);
    if (!now.known) {
        collection.Exec(QStringLiteral("COMMIT"));
        return collection.Busy() ? Step::Busy : Step::Failed;
    }
    if (d->stalledAt && *d->stalledAt == now) {
        // Nothing changed since the build could not go on: no new try.
        collection.Exec(QStringLiteral("COMMIT"));
        return Step::Failed;
    }
    d->stalledAt.reset();
    d->stalled.clear();
    if (!d->db.Exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        collection.Exec(QStringLiteral("COMMIT"));
        if (d->DiscardOnFailure())
            return Step::Failed;
        return Step::Busy;
    }
    Meta m;
    bool ok = d->ReadMeta(m);
    if (ok && m.state == now && m.complete) {
        // Current already: a look that finds nothing to do writes nothing.
        d->db.Exec(QStringLiteral("ROLLBACK"));
        collection.Exec(QStringLiteral("COMMIT"));
        if (progress)
            *progress = 1.0;
        return Step::Done;
    }
    if (ok && !(m.state == now)) {
        // Changed by something else (or never built): start over.
        for (const IndexedColumn &c : Indexed)
            ok = ok &&
                d->db.Exec(QStringLiteral("INSERT INTO %1(%1) VALUES('delete-all')").arg(QString::fromLatin1(c.table)));
        m = Meta();
        m.state = now;
    }
    std::optional<qint64> failedAt;
    bool cacheFailed = !ok;
    if (ok && !m.complete) {
        SqliteStatement rows(collection,
                             QStringLiteral("SELECT rec, title, summary, note, URL FROM info "
                                            "WHERE rec >= ? ORDER BY rec LIMIT 64"));
        std::vector<std::unique_ptr<SqliteStatement>> put;
        for (const IndexedColumn &c : Indexed)
            put.push_back(std::make_unique<SqliteStatement>(
                d->db, QStringLiteral("INSERT INTO %1(rowid, t) VALUES(?, ?)").arg(QString::fromLatin1(c.table))));
        ok = rows.Prepared() && std::all_of(put.begin(), put.end(), [](const auto &p) { return p->Prepared(); });
        // Rows in batches, each row checked against the budget, so that a
        // slice of long notes still ends on time.
        constexpr int Batch = 64;
        bool timeUp = false;
        while (ok && !m.complete && !timeUp) {
            rows.BindInt64(1, m.next);
            int n = 0;
            while (ok && !timeUp && !m.complete && rows.Next()) {
                ++n;
                const qint64 rec = rows.Int64(0);
                qsizetype bytes = 0;
                for (int c = 0; c < 4 && ok; ++c) {
                    if (rows.IsNull(c + 1))
                        continue;
                    put[c]->BindInt64(1, rec);
                    const char *text = rows.RawText(c + 1, &bytes);
                    put[c]->BindUtf8(2, text, bytes);
                    ok = put[c]->Run();
                    cacheFailed = !ok;
                }
                if (!ok) {
                    failedAt = rec;
                    break;
                }
                // The highest rec there can be ends the build.
                if (rec == std::numeric_limits<qint64>::max())
                    m.complete = true;
                else
                    m.next = rec + 1;
                ++m.rows;
                timeUp = clock.elapsed() >= budgetMs || writersWaiting.load() > 0;
            }
            ok = ok && !rows.Failed();
            rows.Reset();
            if (ok && !timeUp && n < Batch)
                m.complete = true;
        }
        if (!ok && !cacheFailed)
            failedAt = m.next; // reading the collection failed
    }
    const bool wrote = ok && d->WriteMeta(m) && d->db.Exec(QStringLiteral("COMMIT"));
    cacheFailed = cacheFailed || (ok && !wrote);
    const int cacheCode = d->db.LastCode();
    const QString cacheError = d->db.LastError();
    if (!wrote)
        d->db.Exec(QStringLiteral("ROLLBACK"));
    collection.Exec(QStringLiteral("COMMIT"));
    if (progress)
        *progress = m.complete             ? 1.0
            : now.maxRec > 0 && m.next > 0 ? std::min(1.0, double(m.next) / double(now.maxRec))
                                           : 0.0;
    if (wrote)
        return m.complete ? Step::Done : Step::More;
    if (!cacheFailed && collection.Busy())
        return Step::Busy;
    const int primary = cacheCode & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return Step::Busy;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR) {
        // A damaged cache is replaced by an empty one, built anew.
        d->DiscardOnFailure();
        return Step::Failed;
    }
    // A row the index refuses, or a cache that cannot be written: the same
    // state would fail the same way. Said once; no new try until the
    // collection changes.
    d->stalledAt = now;
    d->stalled = failedAt ? QStringLiteral("rec %1: %2").arg(*failedAt).arg(cacheError) : cacheError;
    qWarning("search index: the build cannot go on (%s); searches read the whole file", qPrintable(d->stalled));
    return Step::Failed;
}

bool SearchIndex::Clear()
{
    if (!d->usable || !d->db.Exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    bool ok = true;
    for (const IndexedColumn &c : Indexed)
        ok = ok &&
            d->db.Exec(QStringLiteral("INSERT INTO %1(%1) VALUES('delete-all')").arg(QString::fromLatin1(c.table)));
    ok = ok && d->WriteMeta(Meta()) && d->db.Exec(QStringLiteral("COMMIT"));
    if (!ok)
        d->db.Exec(QStringLiteral("ROLLBACK"));
    d->last.reset();
    // A rebuild asked for tries again even where the build had stopped.
    d->stalledAt.reset();
    d->stalled.clear();
    return ok;
}

// --- SearchIndexWrite -------------------------------------------------------

SearchIndexWrite::SearchIndexWrite(SearchIndex *index) : gate_(TakeGateAsWriter()), index_(index) {}

SearchIndexWrite::~SearchIndexWrite()
{
    Abandon();
}

void SearchIndexWrite::Abandon()
{
    if (active_) {
        // A failure of the cache itself discards it; a state the index does
        // not belong to only leaves it behind.
        const int primary = index_->d->db.LastCode() & 0xff;
        index_->d->db.Exec(QStringLiteral("ROLLBACK"));
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR)
            index_->d->DiscardOnFailure();
    }
    active_ = false;
}

void SearchIndexWrite::Begin(SqliteDb &collection)
{
    collection_ = &collection;
    if (!index_ || !index_->d->usable)
        return;
    before_ = SearchIndex::ReadState(collection);
    changesBefore_ = sqlite3_total_changes(collection.Handle());
    if (!before_.known || !index_->d->FilesIntact())
        return;
    index_->d->db.NoteFailure(SQLITE_OK, QString());
    if (!index_->d->db.Exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        index_->d->DiscardOnFailure();
        return;
    }
    active_ = true;
    Meta m;
    // An index behind the file stays behind: its rows could not be removed
    // with the text they were indexed with.
    if (!index_->d->ReadMeta(m) || !(m.state == before_))
        Abandon();
}

void SearchIndexWrite::Removing(qint64 rec)
{
    Track(rec, true);
}

void SearchIndexWrite::Added(qint64 rec)
{
    Track(rec, false);
}

// Takes a row's text out of the index (before it changes or goes) or puts
// it in (after), keeping the row count of the index's metadata.
void SearchIndexWrite::Track(qint64 rec, bool removing)
{
    if (!active_)
        return;
    Meta m;
    if (!index_->d->ReadMeta(m))
        return Abandon();
    if (!m.complete && rec >= m.next)
        return; // the build has not reached it yet
    if (!index_->d->IndexRow(*collection_, rec, removing))
        return Abandon();
    m.rows += removing ? -1 : 1;
    if (!index_->d->WriteMeta(m))
        Abandon();
}

void SearchIndexWrite::Committed()
{
    if (!active_)
        return;
    // The state after our commit: a commit that changed rows moves the
    // counter by one, one that changed nothing leaves it. A commit by anyone
    // else since ours moves it once more, and the index then stays behind.
    const CollectionState after = SearchIndex::ReadState(*collection_);
    const quint32 step = quint32(after.counter) - quint32(before_.counter);
    const quint32 ours = sqlite3_total_changes(collection_->Handle()) != changesBefore_ ? 1 : 0;
    Meta m;
    if (!after.known || step != ours || !index_->d->ReadMeta(m))
        return Abandon();
    m.state = after;
    if (!index_->d->WriteMeta(m) || !index_->d->db.Exec(QStringLiteral("COMMIT")))
        return Abandon();
    active_ = false;
}
