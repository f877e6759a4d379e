// Linked only into the test build of the program (Scrivel_test), which the
// tests start as a child process: with SCRIVEL_TEST_MESSAGE_LOG naming a
// file, every message box is appended to that file as kind, caption and
// text, and answered with its default button instead of being shown. The
// shipped program has no such path.
#include "widgets/Messages.h"

#include <QFile>

namespace {

const char *kindName(Msg::Kind k)
{
    switch (k) {
    case Msg::Kind::Plain: return "plain";
    case Msg::Kind::Warning: return "warning";
    case Msg::Kind::Notice: return "notice";
    case Msg::Kind::Question: return "question";
    case Msg::Kind::Error: return "error";
    }
    return "plain";
}

const bool installed = [] {
    const QString path = qEnvironmentVariable("SCRIVEL_TEST_MESSAGE_LOG");
    if (path.isEmpty())
        return false;
    Msg::SetHandler([path](const Msg::Shown &s) {
        QFile f(path);
        if (f.open(QIODevice::Append)) {
            f.write(QByteArray(kindName(s.kind)) + '\t' + s.caption.toUtf8() + '\t' +
                    s.text.toUtf8().replace('\n', "\\n") + '\n');
        }
        return s.kind == Msg::Kind::Question ? Msg::Answer::Yes : Msg::Answer::Ok;
    });
    return true;
}();

} // namespace
