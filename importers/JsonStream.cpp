#include "importers/JsonStream.h"
#include "importers/Readers.h"
#include "store/TextRules.h"
#include "store/UserText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

#include <cstdio>
#include <memory>
#include <unordered_set>
#include <vector>

namespace JsonStream {

namespace {

using UserText::Msg;

// Iterative: the parser's own stack is on the heap, so a deep document
// cannot overflow the thread's stack; the handlers refuse it at MaxDepth.
constexpr unsigned ParseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

// A stream that counts how far it has read, for the progress bar.
class CountingStream {
public:
    using Ch = char;
    CountingStream(FILE *f, char *buffer, size_t size, qint64 total, const std::function<void(int)> &progress)
        : inner_(f, buffer, size), total_(total), progress_(progress)
    {}
    Ch Peek() const { return inner_.Peek(); }
    Ch Take()
    {
        if (progress_ && total_ > 0 && (++count_ & 0xFFFFF) == 0)
            progress_(int(count_ * 1000 / total_));
        return inner_.Take();
    }
    size_t Tell() const { return inner_.Tell(); }
    Ch *PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch *) { return 0; }

private:
    rapidjson::FileReadStream inner_;
    qint64 total_;
    qint64 count_ = 0;
    const std::function<void(int)> &progress_;
};

// Strings from this many characters on are kept aside while their element
// is handed over; the value holds a mark naming its place instead: a lone
// low surrogate and the number, which no string read can hold (a lone
// surrogate is always repaired to U+FFFD).
constexpr qsizetype LongString = 4096;
constexpr char16_t Mark = 0xDC00;
thread_local std::vector<QString> *longStrings = nullptr;

// Builds Qt values for the elements of the target arrays and skips
// everything else without keeping it.
class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler> {
public:
    Handler(const QList<Target> &targets, const CountingStream &in) : targets_(targets), in_(in) {}

    bool stopped = false;
    bool tooDeep = false;
    QString notArray; // the path of a target that holds no array
    bool twiceMet = false;
    QString twiceKey; // a key met twice in one object
    int repaired = 0;
    qint64 firstRepairedAt = -1;

    bool Null() { return Value(QJsonValue(QJsonValue::Null)); }
    bool Bool(bool b) { return Value(QJsonValue(b)); }
    bool Int(int i) { return Value(QJsonValue(i)); }
    bool Uint(unsigned u) { return Value(QJsonValue(qint64(u))); }
    bool Int64(int64_t i) { return Value(QJsonValue(qint64(i))); }
    bool Uint64(uint64_t u) { return Value(QJsonValue(double(u))); }
    bool Double(double d) { return Value(QJsonValue(d)); }
    bool RawNumber(const char *, rapidjson::SizeType, bool) { return true; }
    bool String(const char *s, rapidjson::SizeType n, bool)
    {
        // A string outside the elements is passed over without a copy.
        if (building_.empty() && !InTargetArray())
            return NotATarget();
        QString t = text(s, n);
        if (t.size() < LongString)
            return Value(QJsonValue(t));
        long_.push_back(std::move(t));
        return Value(QJsonValue(QChar(Mark) + QString::number(long_.size() - 1)));
    }
    bool StartObject() { return Start(false); }
    bool Key(const char *s, rapidjson::SizeType n, bool)
    {
        // A key twice in one object: which value is meant cannot be known
        // (and a repeated array would be read twice), so the file is refused.
        if (!building_.empty()) {
            Building &b = building_.back();
            b.key = text(s, n);
            if (b.object.contains(b.key))
                return twice(b.key);
            return true;
        }
        Level &l = path_.back();
        l.key = text(s, n);
        if (!l.keys.insert(std::string(s, n)).second)
            return twice(l.key);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return End(); }
    bool StartArray() { return Start(true); }
    bool EndArray(rapidjson::SizeType) { return End(); }

private:
    struct Level {
        bool isArray;
        QString key;                          // the current key of an object
        int target;                           // >= 0: this array is that target
        std::unordered_set<std::string> keys; // the object's keys so far
    };
    struct Building {
        bool isArray;
        QJsonObject object;
        QJsonArray array;
        QString key;
    };

    // The target whose path equals the keys leading to the current place.
    int TargetHere() const
    {
        for (int t = 0; t < targets_.size(); ++t) {
            const QStringList &p = targets_[t].path;
            if (p.size() != qsizetype(path_.size()))
                continue;
            bool same = true;
            for (size_t i = 0; i < path_.size() && same; ++i)
                same = !path_[i].isArray && path_[i].key == p[qsizetype(i)];
            if (same)
                return t;
        }
        return -1;
    }

    bool InTargetArray() const { return building_.empty() && !path_.empty() && path_.back().target >= 0; }

    bool Start(bool isArray)
    {
        if (path_.size() + building_.size() >= size_t(MaxDepth)) {
            tooDeep = true;
            return false;
        }
        if (!building_.empty() || InTargetArray()) {
            building_.push_back({isArray, {}, {}, {}});
            return true;
        }
        if (!isArray && !NotATarget())
            return false;
        path_.push_back({isArray, {}, isArray ? TargetHere() : -1, {}});
        return true;
    }

    bool End()
    {
        if (!building_.empty()) {
            Building b = std::move(building_.back());
            building_.pop_back();
            return Value(b.isArray ? QJsonValue(b.array) : QJsonValue(b.object));
        }
        path_.pop_back();
        return true;
    }

    bool Value(const QJsonValue &v)
    {
        if (!building_.empty()) {
            Building &b = building_.back();
            if (b.isArray)
                b.array.append(v);
            else
                b.object.insert(b.key, v);
            return true;
        }
        if (InTargetArray()) {
            const bool go = targets_[path_.back().target].element(v);
            long_.clear(); // one element's strings at a time
            if (!go) {
                stopped = true;
                return false;
            }
            return true;
        }
        return NotATarget();
    }

    // A value other than an array where a target's array belongs refuses
    // the file: reading on would find nothing and say nothing.
    bool NotATarget()
    {
        const int t = path_.empty() ? -1 : TargetHere();
        if (t < 0)
            return true;
        notArray = targets_[t].path.join(u'.');
        return false;
    }

    // The text of a string; bytes that are none (an escaped lone
    // surrogate) are repaired and counted.
    QString text(const char *s, rapidjson::SizeType n)
    {
        const QByteArrayView bytes(s, qsizetype(n));
        if (TextRules::IsUtf8(bytes))
            return QString::fromUtf8(bytes);
        if (repaired++ == 0)
            firstRepairedAt = qint64(in_.Tell());
        return Import::RepairedUtf8(bytes);
    }

    bool twice(const QString &key)
    {
        twiceMet = true;
        twiceKey = key;
        return false;
    }

public:
    std::vector<QString> long_; // the long strings of the element being built

private:
    const QList<Target> &targets_;
    const CountingStream &in_;
    std::vector<Level> path_;
    std::vector<Building> building_;
};

// Keys of the top-level object only.
class ShapeHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ShapeHandler> {
public:
    explicit ShapeHandler(const std::function<bool(const QString &)> &stopAt) : stopAt_(stopAt) {}
    Shape shape;
    bool done = false;
    bool tooDeep = false;
    bool Default() { return true; }
    bool StartObject() { return Enter(false); }
    bool StartArray() { return Enter(true); }
    bool EndObject(rapidjson::SizeType) { return --depth_, true; }
    bool EndArray(rapidjson::SizeType) { return --depth_, true; }
    bool Key(const char *s, rapidjson::SizeType n, bool)
    {
        if (depth_ != 1)
            return true;
        const QString k = QString::fromUtf8(s, qsizetype(n));
        shape.keys << k;
        if (stopAt_(k)) {
            done = true;
            return false;
        }
        return true;
    }

private:
    bool Enter(bool isArray)
    {
        if (depth_ >= MaxDepth) {
            tooDeep = true;
            return false;
        }
        if (depth_++ == 0) {
            shape.isArray = isArray;
            if (isArray) {
                done = true;
                return false;
            }
        }
        return true;
    }
    const std::function<bool(const QString &)> &stopAt_;
    int depth_ = 0;
};

QString parseError(const QString &file, const rapidjson::ParseResult &r, bool tooDeep = false,
                   const QString &notArray = QString(), const QString *twiceKey = nullptr)
{
    if (twiceKey)
        return Msg("%1: 한 객체에 키 \"%2\"이(가) 두 번 나옵니다 (위치 %3)").arg(file, *twiceKey).arg(r.Offset());
    if (!notArray.isEmpty())
        return Msg("%1: %2이(가) 배열이 아닙니다 (위치 %3)").arg(file, notArray).arg(r.Offset());
    if (tooDeep)
        return Msg("%1: JSON이 너무 깊게 중첩되어 있습니다 (위치 %2: %3단계 넘게 중첩됨)")
            .arg(file)
            .arg(r.Offset())
            .arg(MaxDepth);
    return Msg("%1: JSON 형식이 잘못되었습니다 (위치 %2: %3)")
        .arg(file)
        .arg(r.Offset())
        .arg(QString::fromUtf8(rapidjson::GetParseError_En(r.Code())));
}

} // namespace

QString Text(const QJsonValue &v)
{
    QString s = v.toString();
    if (s.isEmpty() || s.front() != QChar(Mark) || !longStrings)
        return s;
    bool ok = false;
    const qsizetype at = QStringView(s).sliced(1).toLongLong(&ok);
    return ok && at >= 0 && size_t(at) < longStrings->size() ? (*longStrings)[size_t(at)] : s;
}

Result Read(const QString &file, const QList<Target> &targets, const std::function<void(int)> &progress)
{
    Result result;
    std::unique_ptr<FILE, FileCloser> f(std::fopen(QFile::encodeName(file).constData(), "rb"));
    if (!f) {
        result.error = Msg("%1: 파일을 읽을 수 없습니다.").arg(file);
        return result;
    }
    std::vector<char> buffer(1 << 16);
    CountingStream in(f.get(), buffer.data(), buffer.size(), QFileInfo(file).size(), progress);
    Handler h(targets, in);
    rapidjson::Reader reader;
    std::vector<QString> *const outer = longStrings;
    longStrings = &h.long_;
    const rapidjson::ParseResult r = reader.Parse<ParseFlags>(in, h);
    longStrings = outer;
    result.repaired = h.repaired;
    result.firstRepairedAt = h.firstRepairedAt;
    if (h.stopped) {
        result.stopped = true;
        return result;
    }
    if (r.IsError()) {
        result.error = parseError(file, r, h.tooDeep, h.notArray, h.twiceMet ? &h.twiceKey : nullptr);
        return result;
    }
    result.ok = true;
    return result;
}

Shape TopLevel(const QString &file, const std::function<bool(const QString &key)> &stopAt)
{
    std::unique_ptr<FILE, FileCloser> f(std::fopen(QFile::encodeName(file).constData(), "rb"));
    if (!f) {
        Shape s;
        s.error = Msg("%1: 파일을 읽을 수 없습니다.").arg(file);
        return s;
    }
    std::vector<char> buffer(1 << 16);
    rapidjson::FileReadStream in(f.get(), buffer.data(), buffer.size());
    ShapeHandler h(stopAt);
    rapidjson::Reader reader;
    const rapidjson::ParseResult r = reader.Parse<ParseFlags>(in, h);
    if (h.done || !r.IsError()) {
        h.shape.ok = true;
        return h.shape;
    }
    h.shape.error = parseError(file, r, h.tooDeep);
    return h.shape;
}

} // namespace JsonStream
