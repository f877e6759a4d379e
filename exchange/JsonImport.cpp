// The strict import of our own JSON export: every value as the file holds
// it, nothing guessed; the first thing that is not an export stops it.
#include "exchange/Exchange.h"
#include "store/CollectionWrite.h"
#include "store/TextRules.h"
#include "store/UserText.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>
#include <string>
#include <string_view>

namespace Exchange {

using UserText::Msg;

namespace {

constexpr unsigned ParseFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag;
// Records between two reports of progress.
constexpr int ProgressEvery = 256;

// Reads an export with a strict JSON parser, one event at a time, so the
// memory it takes does not grow with the file. It stops at the first thing
// that is not an export, and hands each record on when its object ends.
class ImportReader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ImportReader> {
public:
    ImportReader(const rapidjson::FileReadStream &stream, const RecordVisitor &visit) : stream_(stream), visit_(visit)
    {}

    QString error;
    int count = 0;

    bool StartArray()
    {
        if (depth_ == 0) {
            depth_ = 1;
            return true;
        }
        return notScalar();
    }
    bool EndArray(rapidjson::SizeType) { return --depth_, true; }
    bool StartObject()
    {
        if (depth_ == 1) {
            depth_ = 2;
            for (auto &f : fields_)
                f = Field();
            rec_.clear();
            return true;
        }
        return notScalar();
    }
    bool Key(const char *s, rapidjson::SizeType n, bool)
    {
        column_ = -1;
        for (int c = 0; c < ColumnCount; ++c) {
            if (std::string_view(s, n) == Columns[c])
                column_ = c;
        }
        if (column_ < 0)
            return fail(Msg("%1: 알 수 없는 필드 %2").arg(describe(), QString::fromUtf8(s, n)));
        if (fields_[column_].present)
            return fail(Msg("%1: %2 필드가 두 번 나옵니다.").arg(describe(), QString::fromLatin1(Columns[column_])));
        fields_[column_].present = true;
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        depth_ = 1;
        const Field &title = fields_[Index(Column::Title)];
        if (!title.present)
            return fail(Msg("%1: title 필드가 없습니다.").arg(describe()));
        if (visit_ && !visit_(row(), &error))
            return false;
        ++count;
        return true;
    }

    bool Null() { return scalar(Field::Null, "null"); }
    bool Bool(bool) { return notScalar(); }
    bool Int(int i) { return Int64(i); }
    bool Uint(unsigned u) { return Int64(u); }
    bool Int64(int64_t i)
    {
        if (!scalar(Field::Integer, QByteArray::number(qint64(i))))
            return false;
        if (column_ > 0)
            fields_[column_].integer = i;
        return true;
    }
    bool Uint64(uint64_t u)
    {
        return u <= uint64_t(std::numeric_limits<qint64>::max()) ? Int64(qint64(u)) : Double(double(u));
    }
    bool Double(double d)
    {
        // A number with a fraction or an exponent is a REAL, also when it
        // is whole (the export writes a REAL 3.0 as 3.0, an integer as 3).
        if (!scalar(Field::Real, QByteArray::number(d, 'g', 17)))
            return false;
        if (column_ > 0)
            fields_[column_].real = d;
        return true;
    }
    bool String(const char *s, rapidjson::SizeType n, bool)
    {
        // An escaped lone surrogate would become bytes that are no text.
        if (!TextRules::IsUtf8(QByteArrayView(s, n))) {
            return fail(Msg("%1: %2 필드에 짝이 없는 서로게이트가 있습니다 (위치 %3)")
                            .arg(describe(), QString::fromLatin1(Columns[std::max(column_, 0)]),
                                 QString::number(stream_.Tell())));
        }
        if (!scalar(Field::Text, QByteArray(s, n)))
            return false;
        if (column_ > 0)
            fields_[column_].text.assign(s, n);
        return true;
    }

private:
    struct Field {
        enum Kind { Null, Text, Integer, Real } kind = Null;
        bool present = false;
        std::string text;
        qint64 integer = 0;
        double real = 0;
    };

    bool fail(const QString &message)
    {
        error = message;
        return false;
    }

    QString describe() const
    {
        if (rec_.isEmpty())
            return Msg("%1번째 레코드").arg(count + 1);
        return Msg("%1번째 레코드(rec %2)").arg(QString::number(count + 1), QString::fromUtf8(rec_));
    }

    // A value where the export has none of its kind: a list or an object
    // in a field, a record that is no object, a file that is no list.
    bool notScalar()
    {
        if (depth_ == 0)
            return fail(Msg("내보낸 파일의 형식이 아닙니다 (레코드의 배열이어야 합니다)."));
        if (depth_ == 1)
            return fail(Msg("%1번째 레코드가 객체가 아닙니다.").arg(count + 1));
        return fail(
            Msg("%1: %2 필드는 문자열이나 null이어야 합니다.").arg(describe(), QString::fromLatin1(Columns[column_])));
    }

    bool scalar(Field::Kind kind, const QByteArray &shown)
    {
        if (depth_ != 2)
            return notScalar();
        if (column_ == Index(Column::Rec)) {
            rec_ = shown; // only named in messages; the engine gives new keys
            return true;
        }
        if (column_ == Index(Column::Title) && kind != Field::Text) {
            return fail(kind == Field::Null ? Msg("%1: title 필드가 비어 있습니다(null).").arg(describe())
                                            : Msg("%1: title 필드는 문자열이어야 합니다.").arg(describe()));
        }
        fields_[column_].kind = kind;
        return true;
    }

    StoredRow row() const
    {
        auto value = [this](Column c) {
            const Field &f = fields_[Index(c)];
            switch (f.kind) {
            case Field::Null: break;
            case Field::Text: return StoredValue::Text(QByteArray(f.text.data(), qsizetype(f.text.size())));
            case Field::Integer: return StoredValue::Integer(f.integer);
            case Field::Real: return StoredValue::Real(f.real);
            }
            return StoredValue::Null();
        };
        StoredRow r;
        r.lang = value(Column::Lang);
        r.platform = value(Column::Platform);
        r.title = value(Column::Title);
        r.summary = value(Column::Summary);
        r.regday = value(Column::RegDay);
        r.URL = value(Column::URL);
        r.note = value(Column::Note);
        return r;
    }

    const rapidjson::FileReadStream &stream_;
    const RecordVisitor &visit_;
    int depth_ = 0;
    int column_ = -1;
    Field fields_[ColumnCount];
    QByteArray rec_;
};

} // namespace

bool ReadJson(const QString &file, const RecordVisitor &visit, const std::function<void(int)> &progress, int *count,
              QString *error)
{
    *count = 0;
    const QFileInfo info(file);
    if (!info.isFile()) {
        *error = Msg("파일이 없습니다: %1").arg(file);
        return false;
    }
    std::FILE *f = std::fopen(QFile::encodeName(file).constData(), "rb");
    if (!f) {
        *error = Msg("파일을 읽을 수 없습니다: %1 (%2)").arg(file, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> closer(f, std::fclose);
    char buffer[1 << 16];
    rapidjson::FileReadStream stream(f, buffer, sizeof buffer);
    // The part of the file read, told now and then as records end.
    const qint64 size = std::max<qint64>(1, info.size());
    int read = 0;
    const RecordVisitor counted = [&](const StoredRow &row, QString *why) {
        if (visit && !visit(row, why))
            return false;
        if (progress && ++read % ProgressEvery == 0)
            progress(int(std::min<qint64>(1000, qint64(stream.Tell()) * 1000 / size)));
        return true;
    };
    ImportReader reader(stream, counted);
    rapidjson::Reader parser;
    const rapidjson::ParseResult ok = parser.Parse<ParseFlags>(stream, reader);
    *count = reader.count;
    if (ok)
        return true;
    *error = reader.error.isEmpty()
        ? Msg("JSON 형식이 잘못되었습니다: %1 (위치 %2)").arg(file, QString::number(ok.Offset()))
        : reader.error;
    return false;
}

} // namespace Exchange
