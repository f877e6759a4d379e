#include "store/RecordRules.h"
#include "store/TextRules.h"

namespace RecordRules {

Problem Check(const QString &title, const QString &note, const QString &summary, const QString &url)
{
    const struct {
        bool failed;
        Field field;
        const char *message;
    } checks[] = {
        {title.isEmpty(), Field::Title, "제목을 입력해야 합니다."},
        {note.isEmpty(), Field::Note, "내용을 입력해야 합니다."},
        {TextRules::Cp949Length(title) > TitleMaxBytes, Field::Title, "제목이 너무 깁니다. 150 Byte 이내로 해주세요."},
        {TextRules::Cp949Length(summary) > SummaryMaxBytes, Field::Summary,
         "요약이 너무 깁니다. 80 Byte 이내로 해주세요."},
        {TextRules::Cp949Length(url) > URLMaxBytes, Field::URL, "출처/URL이 너무 깁니다. 200 Byte 이내로 해주세요."},
    };
    for (const auto &c : checks) {
        if (c.failed)
            return {c.field, c.message};
    }
    return {};
}

} // namespace RecordRules
