#include "widgets/ByteLimitEdit.h"
#include "store/TextRules.h"
#include "widgets/Composition.h"

#include <QEvent>

ByteLimitValidator::ByteLimitValidator(int maxBytes, QLineEdit *edit)
    : QValidator(edit), maxBytes_(maxBytes), edit_(edit)
{}

QValidator::State ByteLimitValidator::validate(QString &input, int &pos) const
{
    // Text put in by the program is never cut.
    if (!userInput_ || TextRules::Cp949Length(input) <= maxBytes_)
        return Acceptable;
    // Cut what was just typed or pasted (it ends at the cursor) until the
    // text fits; text that was already there is never cut.
    const qsizetype inserted = input.size() - accepted_.size();
    if (inserted <= 0 || pos < inserted)
        return Invalid;
    const QString before = input.left(pos - inserted);
    const QString added = input.mid(pos - inserted, inserted);
    const QString after = input.mid(pos);
    const int room = maxBytes_ - TextRules::Cp949Length(before) - TextRules::Cp949Length(after);
    if (room <= 0)
        return Invalid;
    const QString kept = TextRules::Cp949Prefix(added, room);
    if (kept.isEmpty())
        return Invalid;
    input = before + kept + after;
    pos = int(before.size() + kept.size());
    return Acceptable;
}

ByteLimitEdit::ByteLimitEdit(int maxBytes, QWidget *parent)
    : QLineEdit(parent), validator_(new ByteLimitValidator(maxBytes, this)), composition_(new Composition(this))
{
    setValidator(validator_);
    connect(this, &QLineEdit::textChanged, this, [this](const QString &t) { validator_->accepted_ = t; });
}

bool ByteLimitEdit::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::Drop:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::ContextMenu: {
        // Changes made while handling the user's input are limited.
        const bool outer = validator_->userInput_;
        validator_->userInput_ = true;
        validator_->accepted_ = text();
        const bool r = QLineEdit::event(e);
        validator_->userInput_ = outer;
        return r;
    }
    default: return QLineEdit::event(e);
    }
}

void ByteLimitEdit::CommitPreedit()
{
    composition_->Finish();
}

QString ByteLimitEdit::Preedit() const
{
    return composition_->Pending();
}
