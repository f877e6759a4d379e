#include "widgets/Messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace Msg {

namespace {

Handler &handler()
{
    static Handler h;
    return h;
}

Answer show(Kind kind, QWidget *owner, const QString &caption, const QString &text)
{
    const Shown s{kind, caption, text, owner};
    if (handler())
        return handler()(s);

    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (kind) {
    case Kind::Plain: box.setIcon(QMessageBox::NoIcon); break;
    case Kind::Warning: box.setIcon(QMessageBox::Warning); break;
    case Kind::Notice:
    case Kind::Question: box.setIcon(QMessageBox::Information); break;
    case Kind::Error: box.setIcon(QMessageBox::Critical); break;
    }
    if (kind == Kind::Question) {
        QPushButton *yes = box.addButton(QStringLiteral("예"), QMessageBox::YesRole);
        QPushButton *no = box.addButton(QStringLiteral("아니요"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? Answer::Yes : Answer::No;
    }
    QPushButton *ok = box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return Answer::Ok;
}

QString appTitle()
{
    return QString::fromUtf8(AppTitle);
}
QString noticeCaption()
{
    return QString::fromUtf8(NoticeCaption);
}

} // namespace

void Plain(QWidget *owner, const QString &text)
{
    show(Kind::Plain, owner, appTitle(), text);
}

void PlainWithCaption(QWidget *owner, const QString &caption, const QString &text)
{
    show(Kind::Plain, owner, caption, text);
}

void Warning(QWidget *owner, const QString &text)
{
    show(Kind::Warning, owner, noticeCaption(), text);
}

void Notice(QWidget *owner, const QString &text)
{
    show(Kind::Notice, owner, noticeCaption(), text);
}

bool Question(QWidget *owner, const QString &text)
{
    return show(Kind::Question, owner, noticeCaption(), text) == Answer::Yes;
}

void Error(QWidget *owner, const QString &text)
{
    show(Kind::Error, owner, appTitle(), text);
}

void SetHandler(Handler h)
{
    handler() = std::move(h);
}

} // namespace Msg
