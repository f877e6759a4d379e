#include "cli/Output.h"
#include "store/TextRules.h"

namespace Out {

void Err(const QString &message)
{
    const QByteArray b = message.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fflush(stderr);
}

void Writer::Add(const char *p, qsizetype n)
{
    buf_.append(p, n);
    Spill();
}

bool Writer::Flush()
{
    if (!buf_.isEmpty()) {
        if (std::fwrite(buf_.constData(), 1, size_t(buf_.size()), f_) != size_t(buf_.size()))
            failed_ = true;
        buf_.resize(0); // keeps the block for the next lines
    }
    if (std::fflush(f_) != 0)
        failed_ = true;
    return !failed_;
}

int TerminalWidth(const QString &s)
{
    return TextRules::Cp949Length(s);
}

} // namespace Out
