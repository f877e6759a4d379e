// The search index: the same rows in the same order as the plain list
// statement, for random words, targets, filters and order; kept current by
// our writers; never used while it is behind the file, damaged, missing, of
// another collection or unwritable.
#include "TestSupport.h"
#include "store/ListQuery.h"
#include "store/RecordStore.h"
#include "store/SearchIndex.h"
#include "store/SearchIndexBuilder.h"
#include "store/SearchIndexWrite_p.h"
#include "store/Sqlite.h"
#include "store/Statements.h"
#include "store/Vocabulary.h"

#include <QtTest>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Rng = std::mt19937;

int Pick(Rng &rng, int n)
{
    return int(rng() % unsigned(n));
}

const char *const Words[] = {
    "socket",  "Socket", "SOCKET",  "thread", "CreateThread", "소켓",   "스레드", "데이터베이스", "설정",
    "방법",    "파일",   "한글API", "Win32",  "50%",          "a_b",    "it's",   "\"quoted\"",   "x%y_z",
    "100_000", "O'Neil", "µs",      "ÄÖÜ",    "Ünïcode",      "日本語", "😀emoji", "tab\there",    "C++",
};

QString RandomText(Rng &rng, int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << QString::fromUtf8(Words[Pick(rng, int(std::size(Words)))]);
    return out.join(Pick(rng, 3) == 0 ? QStringLiteral("") : QStringLiteral(" "));
}

// A stretch of 2..12 characters of stored text, sometimes with a wildcard
// in it or its ASCII case changed.
QString RandomWord(Rng &rng, const QString &text)
{
    if (text.size() < 2)
        return QStringLiteral("so");
    const int len = std::min<int>(int(text.size()), 2 + Pick(rng, 11));
    QString w = text.mid(Pick(rng, int(text.size()) - len + 1), len);
    switch (Pick(rng, 8)) {
    case 0: w[Pick(rng, int(w.size()))] = u'_'; break;
    case 1: w.insert(Pick(rng, int(w.size()) + 1), u'%'); break;
    case 2: w = w.toUpper(); break;
    case 3: w = QStringLiteral(" ") + w + QStringLiteral(" "); break;
    default: break;
    }
    return w;
}

// Every row of the statement, its columns joined, in its order.
QList<QByteArray> Rows(SqliteDb &db, const ListStatement &st, bool *ok)
{
    QList<QByteArray> out;
    SqliteStatement q(db, st.sql);
    *ok = q.Prepared();
    for (int i = 0; i < st.binds.size(); ++i)
        q.BindText(i + 1, st.binds[i]);
    while (*ok && q.Next()) {
        QByteArray row;
        for (int c = 0; c < q.ColumnCount(); ++c)
            row += q.Utf8(c) + '\x1f';
        out << row;
    }
    *ok = *ok && !q.Failed();
    return out;
}

// The search through the index, as a reader of it runs it: the state read,
// the candidates found and the statement run in one read transaction.
QList<QByteArray> IndexedRows(SearchIndex &index, SqliteDb &db, const ListQueryState &s, SearchIndex::Plan *plan,
                              bool *ok)
{
    db.Exec(QStringLiteral("BEGIN"));
    const ListStatement st = index.Statement(db, s, plan);
    QList<QByteArray> rows = Rows(db, st, ok);
    db.Exec(QStringLiteral("COMMIT"));
    return rows;
}

void Build(SearchIndex &index, const QString &collection)
{
    SqliteDb db;
    QVERIFY(db.Open(collection, SqliteDb::Mode::ReadOnly, 0));
    SearchIndex::Step step = SearchIndex::Step::More;
    for (int i = 0; i < 100000 && step == SearchIndex::Step::More; ++i)
        step = index.BuildSlice(db, 20);
    QCOMPARE(int(step), int(SearchIndex::Step::Done));
}

} // namespace

class TestSearchIndex : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tokens_data();
    void tokens();
    void sameRowsAsThePlainStatement();
    void ourWritersKeepItCurrent();
    void slicesOfTheCandidates();
    void partsWithALimit();
    void staleness_data();
    void staleness();
    void walFileUsesThePlainStatement();
    void neverAnswersWrongly_data();
    void neverAnswersWrongly();
    void aBuildThatCannotGoOnStops();
    void builderCatchesUpInTheBackground();
    void idleBuilderNeitherWakesNorWrites();
    void windowStoreSearchesAndSavesThroughIt();

private:
    QString MakeCollection(const QString &name, int rows, quint32 seed);
    // Compares n random searches with and without the index; returns how
    // many went through it.
    int Compare(SearchIndex &index, const QString &collection, int n, quint32 seed);

    QTemporaryDir dir_;
    QString collection_;
};

QString TestSearchIndex::MakeCollection(const QString &name, int rows, quint32 seed)
{
    const QString path = dir_.filePath(name);
    QFile::remove(path);
    SqliteDb db;
    if (!db.Open(path, SqliteDb::Mode::ReadWriteCreate, 0) || !db.EnsureInfoTable())
        return QString();
    Rng rng(seed);
    db.Exec(QStringLiteral("BEGIN"));
    SqliteStatement ins(db, QString::fromLatin1(Statements::InsertRecord));
    for (int i = 0; i < rows; ++i) {
        ins.BindText(ins.ParameterIndex(":lang"), Vocabulary::LangValue(1 + Pick(rng, LangRowCount - 1)));
        ins.BindText(ins.ParameterIndex(":platform"), Vocabulary::PlatformValue(1 + Pick(rng, PlatformRowCount - 1)));
        ins.BindText(ins.ParameterIndex(":title"), RandomText(rng, 1 + Pick(rng, 4)));
        if (Pick(rng, 3))
            ins.BindText(ins.ParameterIndex(":summary"), RandomText(rng, Pick(rng, 6)));
        ins.BindText(ins.ParameterIndex(":regday"), QStringLiteral("2024-01-01"));
        if (Pick(rng, 2))
            ins.BindText(ins.ParameterIndex(":URL"), QStringLiteral("http://x.example/") + RandomText(rng, 1));
        ins.BindText(ins.ParameterIndex(":note"), RandomText(rng, Pick(rng, 40)));
        if (!ins.Run())
            return QString();
    }
    // Text that is not valid UTF-8 is searched as LIKE reads it.
    db.Exec(QStringLiteral("INSERT INTO info(title, note) VALUES(CAST(x'41c3' AS TEXT) || 'socket', "
                           "CAST(x'e0808073' || x'6f636b' AS TEXT))"));
    db.Exec(QStringLiteral("COMMIT"));
    return path;
}

void TestSearchIndex::initTestCase()
{
    QVERIFY(dir_.isValid());
    qputenv("XDG_CACHE_HOME", dir_.filePath(QStringLiteral("cache")).toUtf8());
    collection_ = MakeCollection(QStringLiteral("Scrivel.rdb"), 3000, 20261213);
    QVERIFY(!collection_.isEmpty());
}

void TestSearchIndex::tokens_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("tokens");
    QTest::newRow("ASCII folded") << QByteArray("SoCk") << QList<QByteArray>{"so", "oc", "ck"};
    QTest::newRow("Hangul pairs") << QByteArray("소켓을") << QList<QByteArray>{"소켓", "켓을"};
    QTest::newRow("only ASCII folds") << QByteArray("ÄB") << QList<QByteArray>{"Äb"};
    QTest::newRow("one character") << QByteArray("x") << QList<QByteArray>{};
    // An overlong form reads as U+FFFD, as LIKE reads it.
    QTest::newRow("overlong") << QByteArray("\xc0\x80z") << QList<QByteArray>{"\xef\xbf\xbdz"};
    // FTS5 refuses a token holding a NUL byte; LIKE never reads past one.
    QTest::newRow("NUL") << QByteArray("a\0b", 3)
                         << QList<QByteArray>{"a\xef\xbf\xbd",
                                              "\xef\xbf\xbd"
                                              "b"};
}

void TestSearchIndex::tokens()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, tokens);
    QCOMPARE(SearchIndex::Tokens(text), tokens);
}

int TestSearchIndex::Compare(SearchIndex &index, const QString &collection, int n, quint32 seed)
{
    SqliteDb db;
    if (!db.Open(collection, SqliteDb::Mode::ReadOnly, 0))
        return -1;
    // The stored text the words are drawn from.
    QStringList texts;
    {
        SqliteStatement q(db, QStringLiteral("SELECT title, summary, note, URL FROM info"));
        while (q.Next()) {
            for (int c = 0; c < 4; ++c) {
                if (!q.IsNull(c))
                    texts << q.Text(c);
            }
        }
    }
    Rng rng(seed);
    int indexed = 0;
    for (int i = 0; i < n; ++i) {
        ListQueryState s;
        s.word = RandomWord(rng, texts[Pick(rng, int(texts.size()))]);
        const int targets = Pick(rng, 16);
        s.title = targets & 1;
        s.summary = targets & 2;
        s.note = targets & 4;
        s.url = targets & 8;
        s.langIndex = Pick(rng, 3) ? 0 : Pick(rng, LangRowCount);
        s.platformIndex = Pick(rng, 3) ? 0 : Pick(rng, PlatformRowCount);
        s.newestFirst = Pick(rng, 2);
        bool ok = false;
        const QList<QByteArray> plain = Rows(db, BuildListSQL(s), &ok);
        if (!ok)
            return -1;
        SearchIndex::Plan plan;
        const QList<QByteArray> through = IndexedRows(index, db, s, &plan, &ok);
        if (!ok)
            return -1;
        if (through != plain) {
            qWarning("word '%s' targets %d lang %d platform %d: %lld rows, %lld through the index", qPrintable(s.word),
                     targets, s.langIndex, s.platformIndex, qlonglong(plain.size()), qlonglong(through.size()));
            return -1;
        }
        indexed += plan == SearchIndex::Plan::Index;
    }
    return indexed;
}

void TestSearchIndex::sameRowsAsThePlainStatement()
{
    SearchIndex index(collection_);
    QVERIFY(index.Usable());
    QVERIFY(index.Path().startsWith(dir_.filePath(QStringLiteral("cache/Scrivel/"))));
    Build(index, collection_);
    const int n = 600;
    const int indexed = Compare(index, collection_, n, 1);
    QVERIFY(indexed >= 0);
    // Most random searches have a word of two characters and a target:
    // they must go through the index, or this compares nothing.
    QVERIFY2(indexed > n / 2, qPrintable(QString::number(indexed)));

    // The cache holds pairs and row numbers, not the text.
    QVERIFY(QFileInfo(index.Path()).size() < QFileInfo(collection_).size());
}

void TestSearchIndex::ourWritersKeepItCurrent()
{
    const QString collection = MakeCollection(QStringLiteral("written.rdb"), 500, 7);
    SearchIndex index(collection);
    Build(index, collection);
    SqliteDb db;
    QVERIFY(db.Open(collection, SqliteDb::Mode::ReadWrite, 0));
    Rng rng(11);
    for (int i = 0; i < 60; ++i) {
        SearchIndexWrite write(&index);
        QVERIFY(db.Exec(QStringLiteral("BEGIN IMMEDIATE")));
        write.Begin(db);
        const qint64 rec = 1 + Pick(rng, 520);
        switch (i % 3) {
        case 0: {
            SqliteStatement ins(db, QStringLiteral("INSERT INTO info(title, note) VALUES(?, ?)"));
            ins.BindText(1, RandomText(rng, 2));
            ins.BindText(2, RandomText(rng, 10));
            QVERIFY(ins.Run());
            write.Added(db.LastInsertRowId());
            break;
        }
        case 1: {
            write.Removing(rec);
            SqliteStatement up(db, QStringLiteral("UPDATE info SET title=?, note=? WHERE rec=?"));
            up.BindText(1, RandomText(rng, 3));
            up.BindNull(2);
            up.BindInt64(3, rec);
            QVERIFY(up.Run());
            write.Added(rec);
            break;
        }
        default: {
            write.Removing(rec);
            SqliteStatement del(db, QStringLiteral("DELETE FROM info WHERE rec=?"));
            del.BindInt64(1, rec);
            QVERIFY(del.Run());
        }
        }
        QVERIFY(db.Exec(QStringLiteral("COMMIT")));
        write.Committed();
    }
    // A write that fails leaves the index as it was, still current.
    {
        SearchIndexWrite write(&index);
        QVERIFY(db.Exec(QStringLiteral("BEGIN IMMEDIATE")));
        write.Begin(db);
        write.Removing(3);
        QVERIFY(db.Exec(QStringLiteral("DELETE FROM info WHERE rec=3")));
        QVERIFY(db.Exec(QStringLiteral("ROLLBACK")));
    }
    db.Exec(QStringLiteral("BEGIN"));
    QVERIFY(index.CurrentFor(SearchIndex::ReadState(db)));
    db.Exec(QStringLiteral("COMMIT"));
    const int indexed = Compare(index, collection, 300, 2);
    QVERIFY(indexed > 150);
}

// A list read in slices asks again for each slice, for a part of the recs
// only: the candidates outside that part are left out, the last look-up's
// candidates serve again, and a write of ours in between is seen at once.
void TestSearchIndex::slicesOfTheCandidates()
{
    const QString collection = MakeCollection(QStringLiteral("sliced.rdb"), 500, 13);
    QVERIFY(SqliteExec(collection, QStringLiteral("UPDATE info SET note = note || ' zqxw' WHERE rec % 50 = 0")));
    SearchIndex index(collection);
    Build(index, collection);
    SqliteDb db;
    QVERIFY(db.Open(collection, SqliteDb::Mode::ReadWrite, 0));
    ListQueryState s;
    s.word = QStringLiteral("zqxw");
    s.note = true;
    const auto recsOf = [](const QList<QByteArray> &rows, qint64 from, qint64 to) {
        QList<qint64> recs;
        for (const QByteArray &row : rows) {
            const qint64 rec = row.split('\x1f').value(ListIndex(ListColumn::Rec)).toLongLong();
            if (rec >= from && rec <= to)
                recs << rec;
        }
        return recs;
    };
    constexpr qint64 Min = std::numeric_limits<qint64>::min(), Max = std::numeric_limits<qint64>::max();
    const struct {
        qint64 from, to;
    } parts[] = {{Min, Max}, {1, 120}, {100, 100}, {101, 149}, {450, Max}, {Min, 0}, {Max, Max}};
    bool ok = false;
    const QList<QByteArray> plain = Rows(db, BuildListSQL(s), &ok);
    QVERIFY(ok);
    QCOMPARE(plain.size(), 10);
    for (const auto &part : parts) {
        // Newest first: the part after `to` down to `from`.
        ListPart listPart;
        if (part.from != Min)
            listPart.upto = part.from;
        if (part.to != Max)
            listPart.after = part.to + 1;
        db.Exec(QStringLiteral("BEGIN"));
        SearchIndex::Plan plan = SearchIndex::Plan::Plain;
        const ListStatement st = index.Statement(db, s, &plan, listPart);
        const QList<QByteArray> rows = Rows(db, st, &ok);
        db.Exec(QStringLiteral("COMMIT"));
        QVERIFY(ok);
        QCOMPARE(int(plan), int(SearchIndex::Plan::Index));
        QCOMPARE(recsOf(rows, Min, Max), recsOf(plain, part.from, part.to));
        // The candidates given are those of the part alone.
        for (const QString &candidate : st.binds.value(0).mid(1).chopped(1).split(u',', Qt::SkipEmptyParts)) {
            const qint64 rec = candidate.toLongLong();
            QVERIFY2(rec >= part.from && (part.to == Max || rec <= part.to + 1), qPrintable(candidate));
        }
    }

    SearchIndexWrite write(&index);
    QVERIFY(db.Exec(QStringLiteral("BEGIN IMMEDIATE")));
    write.Begin(db);
    QVERIFY(db.Exec(QStringLiteral("INSERT INTO info(title, note) VALUES('added', 'a zqxw b')")));
    write.Added(db.LastInsertRowId());
    QVERIFY(db.Exec(QStringLiteral("COMMIT")));
    write.Committed();
    SearchIndex::Plan plan = SearchIndex::Plan::Plain;
    const QList<QByteArray> after = IndexedRows(index, db, s, &plan, &ok);
    QVERIFY(ok);
    QCOMPARE(int(plan), int(SearchIndex::Plan::Index));
    QCOMPARE(after.size(), 11);
    QCOMPARE(after, Rows(db, BuildListSQL(s), &ok));
}

// A part of the list with a limit (the window's first screen, the quick
// search's newest hits) is looked up from its first rec on, window after
// window: the same rows as the plain statement for that part, and no more
// candidates than the part's rows, however many rows hold the word. The
// recs lie far apart (negative ones too), so that a part spans many
// windows.
void TestSearchIndex::partsWithALimit()
{
    const QString collection = MakeCollection(QStringLiteral("spread.rdb"), 700, 21);
    QVERIFY(SqliteExec(collection, QStringLiteral("UPDATE info SET rec = rec * 1013 - 300000")));
    SearchIndex index(collection);
    Build(index, collection);
    SqliteDb db;
    QVERIFY(db.Open(collection, SqliteDb::Mode::ReadOnly, 0));
    QStringList texts;
    QList<qint64> recs;
    {
        SqliteStatement q(db, QStringLiteral("SELECT rec, title, note FROM info"));
        while (q.Next()) {
            recs << q.Int64(0);
            texts << q.Text(1) << q.Text(2);
        }
    }
    texts.removeAll(QString());
    Rng rng(5);
    const int limits[] = {1, 2, 7, 40, 200, 1000};
    int indexed = 0;
    constexpr int n = 400;
    for (int i = 0; i < n; ++i) {
        ListQueryState s;
        // Now and then a pair found in most rows.
        s.word = Pick(rng, 5) == 0 ? QStringLiteral("ck") : RandomWord(rng, texts[Pick(rng, int(texts.size()))]);
        s.title = Pick(rng, 2);
        s.summary = Pick(rng, 2);
        s.note = !s.title || Pick(rng, 2);
        s.langIndex = Pick(rng, 4) ? 0 : Pick(rng, LangRowCount);
        s.newestFirst = Pick(rng, 3) != 0;
        ListPart part;
        part.limit = limits[Pick(rng, int(std::size(limits)))];
        if (Pick(rng, 2))
            part.after = recs[Pick(rng, int(recs.size()))];
        if (Pick(rng, 3) == 0)
            part.upto = recs[Pick(rng, int(recs.size()))] + Pick(rng, 3) - 1;
        bool ok = false;
        const QList<QByteArray> plain = Rows(db, BuildListSQL(s, QString(), QString(), part), &ok);
        QVERIFY(ok);
        db.Exec(QStringLiteral("BEGIN"));
        SearchIndex::Plan plan = SearchIndex::Plan::Plain;
        const ListStatement st = index.Statement(db, s, &plan, part);
        const QList<QByteArray> through = Rows(db, st, &ok);
        db.Exec(QStringLiteral("COMMIT"));
        QVERIFY(ok);
        QVERIFY2(through == plain,
                 qPrintable(QStringLiteral("'%1' limit %2: %3 rows, %4 through the index")
                                .arg(s.word)
                                .arg(part.limit)
                                .arg(plain.size())
                                .arg(through.size())));
        if (plan != SearchIndex::Plan::Index)
            continue;
        ++indexed;
        const qsizetype candidates = st.binds.value(0).count(u',') + (st.binds.value(0).size() > 2 ? 1 : 0);
        QVERIFY2(
            candidates <= part.limit,
            qPrintable(QStringLiteral("'%1' limit %2: %3 candidates").arg(s.word).arg(part.limit).arg(candidates)));
    }
    QVERIFY2(indexed > n / 2, qPrintable(QString::number(indexed)));
}

void TestSearchIndex::staleness_data()
{
    QTest::addColumn<QString>("change");
    // Between runs or while the program runs, by another connection.
    QTest::newRow("row changed") << QStringLiteral("update");
    QTest::newRow("row added") << QStringLiteral("insert");
    QTest::newRow("row deleted") << QStringLiteral("delete");
    QTest::newRow("cache deleted") << QStringLiteral("remove cache");
    QTest::newRow("cache damaged") << QStringLiteral("damage cache");
    QTest::newRow("cache of another collection") << QStringLiteral("other cache");
    QTest::newRow("cache folder not writable") << QStringLiteral("read-only folder");
    QTest::newRow("cache folder is a file") << QStringLiteral("folder is a file");
}

void TestSearchIndex::staleness()
{
    QFETCH(QString, change);
    const QString collection = MakeCollection(QStringLiteral("stale.rdb"), 400, 3);
    const QString cacheDir = dir_.filePath(QStringLiteral("cache/Scrivel"));
    auto index = std::make_unique<SearchIndex>(collection);
    Build(*index, collection);
    const QString cachePath = index->Path();

    // The word only the changed row holds after the change.
    const QString word = QStringLiteral("zqxj한글");
    ListQueryState s;
    s.word = word;
    s.note = true;
    SqliteDb other;
    QVERIFY(other.Open(collection, SqliteDb::Mode::ReadWrite, 0));
    if (change == QLatin1String("update")) {
        QVERIFY(other.Exec(QStringLiteral("UPDATE info SET note='a zqxj한글 b' WHERE rec=200")));
    } else if (change == QLatin1String("insert")) {
        QVERIFY(other.Exec(QStringLiteral("INSERT INTO info(title, note) VALUES('t', 'zqxj한글')")));
    } else if (change == QLatin1String("delete")) {
        // The row the index proposes is gone: plain until rebuilt.
        QVERIFY(other.Exec(QStringLiteral("UPDATE info SET note='zqxj한글' WHERE rec=5")));
        index = std::make_unique<SearchIndex>(collection);
        Build(*index, collection);
        QVERIFY(other.Exec(QStringLiteral("DELETE FROM info WHERE rec=5")));
    } else if (change == QLatin1String("other cache")) {
        // A copy of the collection that took a different change of the
        // same size: the same counter, size and highest rec, other text. Its
        // cache in the collection's place proposes no row for the word.
        index.reset();
        const QString twin = dir_.filePath(QStringLiteral("twin.rdb"));
        QFile::remove(twin);
        QVERIFY(QFile::copy(collection, twin));
        SqliteDb twinDb;
        QVERIFY(twinDb.Open(twin, SqliteDb::Mode::ReadWrite, 0));
        QVERIFY(twinDb.Exec(QStringLiteral("UPDATE info SET note='abcd한글' WHERE rec=7")));
        QVERIFY(other.Exec(QStringLiteral("UPDATE info SET note='zqxj한글' WHERE rec=7")));
        {
            SearchIndex twinIndex(twin);
            Build(twinIndex, twin);
            QVERIFY(QFile::remove(cachePath));
            QVERIFY(QFile::copy(twinIndex.Path(), cachePath));
        }
        twinDb.Exec(QStringLiteral("BEGIN"));
        other.Exec(QStringLiteral("BEGIN"));
        const CollectionState twinState = SearchIndex::ReadState(twinDb);
        const CollectionState state = SearchIndex::ReadState(other);
        QCOMPARE(twinState.counter, state.counter);
        QCOMPARE(twinState.size, state.size);
        QCOMPARE(twinState.maxRec, state.maxRec);
        twinDb.Exec(QStringLiteral("COMMIT"));
        other.Exec(QStringLiteral("COMMIT"));
        index = std::make_unique<SearchIndex>(collection);
    } else {
        QVERIFY(other.Exec(QStringLiteral("UPDATE info SET note='zqxj한글' WHERE rec=7")));
        index = std::make_unique<SearchIndex>(collection);
        Build(*index, collection);
        index.reset();
        if (change == QLatin1String("remove cache")) {
            QVERIFY(QFile::remove(cachePath));
        } else if (change == QLatin1String("damage cache")) {
            QFile f(cachePath);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(4096, 'x'));
        } else if (change == QLatin1String("read-only folder")) {
            QVERIFY(QFile::remove(cachePath));
            QVERIFY(QFile::setPermissions(cacheDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        } else if (change == QLatin1String("folder is a file")) {
            QVERIFY(QDir(cacheDir).removeRecursively());
            QFile f(cacheDir);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        index = std::make_unique<SearchIndex>(collection);
    }

    SqliteDb db;
    QVERIFY(db.Open(collection, SqliteDb::Mode::ReadOnly, 0));
    bool ok = false;
    const QList<QByteArray> plain = Rows(db, BuildListSQL(s), &ok);
    QVERIFY(ok);
    QVERIFY(change == QLatin1String("delete") ? plain.isEmpty() : !plain.isEmpty());
    SearchIndex::Plan plan;
    QCOMPARE(IndexedRows(*index, db, s, &plan, &ok), plain);
    QVERIFY(ok);
    QCOMPARE(int(plan), int(SearchIndex::Plan::Plain));

    // Caught up (where the cache can be written), it is used again.
    if (change == QLatin1String("folder is a file")) {
        QVERIFY(!index->Usable());
        QVERIFY(QFile::remove(cacheDir));
    } else if (change == QLatin1String("read-only folder")) {
        // root writes there all the same.
        QVERIFY(geteuid() == 0 || !index->Usable());
        QFile::setPermissions(cacheDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    } else {
        Build(*index, collection);
        QCOMPARE(IndexedRows(*index, db, s, &plan, &ok), plain);
        QCOMPARE(int(plan), int(SearchIndex::Plan::Index));
    }
}

void TestSearchIndex::walFileUsesThePlainStatement()
{
    const QString collection = MakeCollection(QStringLiteral("wal.rdb"), 50, 5);
    SearchIndex index(collection);
    Build(index, collection);
    SqliteDb db;
    QVERIFY(db.Open(collection, SqliteDb::Mode::ReadWrite, 0));
    db.Exec(QStringLiteral("BEGIN"));
    QVERIFY(SearchIndex::ReadState(db).known);
    db.Exec(QStringLiteral("COMMIT"));
    QVERIFY(db.Exec(QStringLiteral("PRAGMA journal_mode=WAL")));
    db.Exec(QStringLiteral("BEGIN"));
    QVERIFY(!SearchIndex::ReadState(db).known);
    db.Exec(QStringLiteral("COMMIT"));
    ListQueryState s;
    s.word = QStringLiteral("socket");
    SearchIndex::Plan plan;
    bool ok = false;
    IndexedRows(index, db, s, &plan, &ok);
    QVERIFY(ok);
    QCOMPARE(int(plan), int(SearchIndex::Plan::Plain));
    QCOMPARE(int(index.BuildSlice(db, 20)), int(SearchIndex::Step::Failed));
}

// Ways the index could answer otherwise than the plain statement: a file
// put in the collection's place, rows it never saw, writes it cannot
// follow, a damaged or busy cache, text it cannot hold, a word LIKE
// refuses. Each search gives the plain statement's outcome (rows, or the
// same failure); where the index can serve, a build makes it serve again.
void TestSearchIndex::neverAnswersWrongly_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("servesAfterBuild");
    QTest::newRow("a copy restored over the file") << QStringLiteral("restore over") << true;
    QTest::newRow("a copy moved into its place") << QStringLiteral("restore by rename") << true;
    QTest::newRow("rec 0 and below") << QStringLiteral("rec <= 0") << true;
    QTest::newRow("a trigger on info changes other rows") << QStringLiteral("trigger") << false;
    QTest::newRow("cache -wal and -shm deleted while open") << QStringLiteral("wal deleted") << true;
    QTest::newRow("cache busy at opening") << QStringLiteral("busy cache") << false;
    QTest::newRow("a word over LIKE's limit") << QStringLiteral("long word") << false;
}

void TestSearchIndex::neverAnswersWrongly()
{
    QFETCH(QString, change);
    QFETCH(bool, servesAfterBuild);
    const QString collection = MakeCollection(QStringLiteral("wrong.rdb"), 300, 17);
    const QString word = QStringLiteral("zqxj한글");
    auto index = std::make_unique<SearchIndex>(collection);
    Build(*index, collection);
    const QString cachePath = index->Path();
    ListQueryState s;
    s.word = word;
    s.note = true;
    s.title = true;
    auto writeFile = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    auto readFile = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };

    if (change.startsWith(QLatin1String("restore"))) {
        // Two copies of one collection, each given one write of the same
        // size: the same change counter, size and highest rec.
        const QString first = dir_.filePath(QStringLiteral("first.rdb"));
        const QString second = dir_.filePath(QStringLiteral("second.rdb"));
        for (const QString &copy : {first, second}) {
            QFile::remove(copy);
            QVERIFY(QFile::copy(collection, copy));
            SqliteDb db;
            QVERIFY(db.Open(copy, SqliteDb::Mode::ReadWrite, 0));
            QVERIFY(db.Exec(copy == first ? QStringLiteral("UPDATE info SET note='abcd한글' WHERE rec=7")
                                          : QStringLiteral("UPDATE info SET note='zqxj한글' WHERE rec=7")));
        }
        index.reset();
        QVERIFY(writeFile(collection, readFile(first)));
        index = std::make_unique<SearchIndex>(collection);
        Build(*index, collection);
        QTest::qWait(20); // past the clock's step
        if (change == QLatin1String("restore over")) {
            QVERIFY(writeFile(collection, readFile(second)));
        } else {
            const QString moved = collection + QStringLiteral(".new");
            QVERIFY(QFile::copy(second, moved));
            QVERIFY(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(collection).constData()) == 0);
        }
    } else if (change == QLatin1String("rec <= 0")) {
        SqliteDb db;
        QVERIFY(db.Open(collection, SqliteDb::Mode::ReadWrite, 0));
        QVERIFY(db.Exec(QStringLiteral("INSERT INTO info(rec, title, note) VALUES(0, 't', 'zqxj한글'), "
                                       "(-5, 'zqxj한글', 'n')")));
        Build(*index, collection);
    } else if (change == QLatin1String("trigger")) {
        SqliteDb db;
        QVERIFY(db.Open(collection, SqliteDb::Mode::ReadWrite, 0));
        QVERIFY(db.Exec(QStringLiteral("CREATE TRIGGER copy AFTER UPDATE ON info WHEN new.rec=3 BEGIN "
                                       "UPDATE info SET note=new.note WHERE rec=9; END")));
        {
            SqliteDb reader;
            QVERIFY(reader.Open(collection, SqliteDb::Mode::ReadOnly, 0));
            for (int i = 0; i < 1000 && index->BuildSlice(reader, 20) == SearchIndex::Step::More; ++i) {}
        }
        // Our own write names rec 3 only.
        SearchIndexWrite write(index.get());
        QVERIFY(db.Exec(QStringLiteral("BEGIN IMMEDIATE")));
        write.Begin(db);
        write.Removing(3);
        QVERIFY(db.Exec(QStringLiteral("UPDATE info SET note='zqxj한글' WHERE rec=3")));
        write.Added(3);
        QVERIFY(db.Exec(QStringLiteral("COMMIT")));
        write.Committed();
    } else if (change == QLatin1String("wal deleted")) {
        SqliteDb db;
        QVERIFY(db.Open(collection, SqliteDb::Mode::ReadWrite, 0));
        QVERIFY(QFile::exists(cachePath + QStringLiteral("-wal")));
        QVERIFY(QFile::remove(cachePath + QStringLiteral("-wal")));
        QVERIFY(QFile::remove(cachePath + QStringLiteral("-shm")));
        SearchIndexWrite write(index.get());
        QVERIFY(db.Exec(QStringLiteral("BEGIN IMMEDIATE")));
        write.Begin(db);
        write.Removing(4);
        QVERIFY(db.Exec(QStringLiteral("UPDATE info SET note='zqxj한글' WHERE rec=4")));
        write.Added(4);
        QVERIFY(db.Exec(QStringLiteral("COMMIT")));
        write.Committed();
    } else if (change == QLatin1String("busy cache")) {
        index.reset();
        SqliteDb other;
        QVERIFY(other.Open(collection, SqliteDb::Mode::ReadWrite, 0));
        QVERIFY(other.Exec(QStringLiteral("UPDATE info SET note='zqxj한글' WHERE rec=4")));
        SqliteDb holder;
        QVERIFY(holder.Open(cachePath, SqliteDb::Mode::ReadWrite, 0));
        QVERIFY(holder.Exec(QStringLiteral("BEGIN EXCLUSIVE")));
        auto inode = [&] {
            struct stat st;
            return ::stat(QFile::encodeName(cachePath).constData(), &st) == 0 ? qint64(st.st_ino) : -1;
        };
        const qint64 before = inode();
        index = std::make_unique<SearchIndex>(collection);
        QVERIFY(!index->Usable());
        // Left alone: the same file, still locked by its holder.
        QCOMPARE(inode(), before);
        QVERIFY(holder.Exec(QStringLiteral("ROLLBACK")));
    } else if (change == QLatin1String("long word")) {
        s.word = QString(50001, u'a');
    }

    SqliteDb db;
    QVERIFY(db.Open(collection, SqliteDb::Mode::ReadOnly, 0));
    bool plainOk = false, ok = false;
    const QList<QByteArray> plain = Rows(db, BuildListSQL(s), &plainOk);
    QVERIFY(change == QLatin1String("long word") ? !plainOk : plainOk && !plain.isEmpty());
    SearchIndex::Plan plan;
    QCOMPARE(IndexedRows(*index, db, s, &plan, &ok), plain);
    QCOMPARE(ok, plainOk);
    if (!servesAfterBuild) {
        QCOMPARE(int(plan), int(SearchIndex::Plan::Plain));
        return;
    }
    Build(*index, collection);
    QCOMPARE(IndexedRows(*index, db, s, &plan, &ok), plain);
    QCOMPARE(int(plan), int(SearchIndex::Plan::Index));
    // Another reader of the cache (a command's search) while this one is
    // open finds it as current.
    SearchIndex another(collection);
    QCOMPARE(IndexedRows(another, db, s, &plan, &ok), plain);
    QCOMPARE(int(plan), int(SearchIndex::Plan::Index));
}

// The background builder completes the index, and after a change by
// another connection brings it up to date again, while that connection's
// writes (busy time-out 0) all succeed.
// Warnings of a stalled build this process has given.
int stallWarnings = 0;
QtMessageHandler previousHandler = nullptr;
void countStalls(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("search index: the build cannot go on")))
        ++stallWarnings;
    else
        previousHandler(type, context, message);
}

// A cache write that fails the same way every time (here a trigger someone
// put into the cache refuses the build's progress row): the build says so
// once and does not try again while the collection stays as it is (no
// retry every few seconds for ever); a change to the collection brings a
// new try, and searches meanwhile read the whole file.
void TestSearchIndex::aBuildThatCannotGoOnStops()
{
    const QString collection = MakeCollection(QStringLiteral("stalled.rdb"), 100, 5);
    SearchIndex index(collection);
    SqliteDb cache;
    QVERIFY(cache.Open(index.Path(), SqliteDb::Mode::ReadWrite, 0));
    QVERIFY(cache.Exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON meta WHEN new.key='next' "
                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    stallWarnings = 0;
    previousHandler = qInstallMessageHandler(countStalls);
    auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
    SqliteDb reader;
    QVERIFY(reader.Open(collection, SqliteDb::Mode::ReadOnly, 0));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(int(index.BuildSlice(reader, 20)), int(SearchIndex::Step::Failed));
    QCOMPARE(stallWarnings, 1);
    QVERIFY2(index.Stalled().contains(QLatin1String("refused")), qPrintable(index.Stalled()));
    ListQueryState s;
    s.word = QStringLiteral("socket");
    s.title = true;
    SearchIndex::Plan plan;
    reader.Exec(QStringLiteral("BEGIN"));
    index.Statement(reader, s, &plan);
    reader.Exec(QStringLiteral("COMMIT"));
    QCOMPARE(int(plan), int(SearchIndex::Plan::Plain));

    // The collection changes: one new try, refused again, said again.
    SqliteDb writer;
    QVERIFY(writer.Open(collection, SqliteDb::Mode::ReadWrite, 0));
    QVERIFY(writer.Exec(QStringLiteral("INSERT INTO info(title, note) VALUES('socket', 'n')")));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(int(index.BuildSlice(reader, 20)), int(SearchIndex::Step::Failed));
    QCOMPARE(stallWarnings, 2);
    // With the cause gone and another change, the build completes.
    QVERIFY(cache.Exec(QStringLiteral("DROP TRIGGER refuse")));
    QVERIFY(writer.Exec(QStringLiteral("INSERT INTO info(title, note) VALUES('socket 2', 'n')")));
    Build(index, collection);
    QVERIFY(index.Stalled().isEmpty());
}

void TestSearchIndex::builderCatchesUpInTheBackground()
{
    const QString collection = MakeCollection(QStringLiteral("background.rdb"), 2000, 9);
    auto current = [&] { return SearchIndexCurrent(collection); };
    SearchIndexBuilder builder(collection);
    QTRY_VERIFY_WITH_TIMEOUT(current(), 60000);
    QVERIFY(!builder.Building());
    QCOMPARE(builder.Progress(), 1.0);

    // Our writer holds the gate, so its writes never meet the build's lock.
    SqliteDb writer;
    QVERIFY(writer.Open(collection, SqliteDb::Mode::ReadWrite, 0));
    for (int i = 0; i < 20; ++i) {
        std::lock_guard gate(SearchIndex::WriteGate());
        QVERIFY2(writer.Exec(QStringLiteral("UPDATE info SET title='x' || title WHERE rec=%1").arg(i + 1)),
                 qPrintable(writer.LastError()));
    }
    builder.Wake();
    QTRY_VERIFY_WITH_TIMEOUT(current(), 60000);
}

// Bytes this process has handed to write() and its kin so far.
qint64 BytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// Once the index is current the builder sleeps: it looks at the file again
// only when woken (a search), and a look that finds the index current
// writes nothing. A change by another program is caught up at that wake.
void TestSearchIndex::idleBuilderNeitherWakesNorWrites()
{
    const QString collection = MakeCollection(QStringLiteral("idle.rdb"), 300, 5);
    SearchIndexBuilder builder(collection);
    QTRY_VERIFY_WITH_TIMEOUT(SearchIndexCurrent(collection), 60000);
    QTRY_VERIFY(!builder.Building());

    const int looks = builder.Looks();
    const qint64 written = BytesWritten();
    QVERIFY(written >= 0);
    builder.Wake();
    QTRY_COMPARE(builder.Looks(), looks + 1);
    QCOMPARE(BytesWritten(), written);
    // Longer than any pause of the builder's.
    QTest::qWait(3200);
    QCOMPARE(builder.Looks(), looks + 1);
    QCOMPARE(BytesWritten(), written);

    SqliteDb other;
    QVERIFY(other.Open(collection, SqliteDb::Mode::ReadWrite, 0));
    QVERIFY(other.Exec(QStringLiteral("UPDATE info SET title='changed' WHERE rec=7")));
    other.Close();
    QVERIFY(!SearchIndexCurrent(collection));
    builder.Wake();
    QTRY_VERIFY_WITH_TIMEOUT(SearchIndexCurrent(collection), 60000);
}

// The window's store: its search gives the plain statement's rows, its
// saves keep the index current, and while the builder runs in the
// background every save succeeds at once (the window waits 0 ms for a lock).
void TestSearchIndex::windowStoreSearchesAndSavesThroughIt()
{
    const QString collection = MakeCollection(QStringLiteral("window.rdb"), 1500, 13);
    RecordStore store(collection);
    auto compare = [&](const QString &word) {
        ListQueryState s;
        s.word = word;
        s.note = true;
        QVERIFY(store.RunList(BuildListSQL(s)));
        const QStringList plain = StoreListRows(store);
        QVERIFY(store.RunSearch(s));
        QCOMPARE(StoreListRows(store), plain);
    };
    auto current = [&] { return SearchIndexCurrent(collection); };
    {
        // Saves during the first build.
        SearchIndexBuilder builder(collection);
        for (int i = 0; i < 30; ++i) {
            Record r;
            r.title = QStringLiteral("during build %1 zqx").arg(i);
            r.note = QStringLiteral("n");
            QVERIFY2(store.InsertRecord(r), qPrintable(store.LastError()));
            QTest::qWait(5);
        }
        QTRY_VERIFY_WITH_TIMEOUT(current(), 60000);
    }
    compare(QStringLiteral("zqx"));

    Record r;
    r.title = QStringLiteral("gnu zqx");
    r.note = QString::fromUtf8("한글 노트");
    QVERIFY(store.InsertRecord(r));
    QVERIFY(current());
    compare(QString::fromUtf8("글 노"));
    r.title = QStringLiteral("gnat");
    QVERIFY(store.UpdateRecord(3, r));
    QVERIFY(current());
    compare(QStringLiteral("gnu"));
    compare(QStringLiteral("gnat"));
    QVERIFY(store.DeleteRecord(3));
    QVERIFY(current());
    compare(QStringLiteral("gnat"));
    compare(QStringLiteral("zqx"));
}

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_searchindex.moc"
