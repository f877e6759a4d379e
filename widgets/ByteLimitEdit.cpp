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
    if (!userInput_)
        return Acceptable;
    // An edit may fill the field up to the limit; a field already over it
    // (a loaded record, a title taken from the note) may shrink but not grow.
    const int budget = qMax(maxBytes_, TextRules::Cp949Length(accepted_));
    if (TextRules::Cp949Length(input) <= budget)
        return Acceptable;
    // What was just typed or pasted ends at the cursor and replaced a part
    // of the old text (the selection); the text after the cursor and the
    // text before the insertion are old. Cut the insertion to the room left.
    const QString after = input.mid(pos);
    if (pos > input.size() || !accepted_.endsWith(after))
        return Invalid;
    qsizetype start = 0;
    const qsizetype maxStart = qMin<qsizetype>(pos, accepted_.size() - after.size());
    while (start < maxStart && input.at(start) == accepted_.at(start))
        ++start;
    const QString before = input.left(start);
    const QString added = input.mid(start, pos - start);
    const int room = budget - TextRules::Cp949Length(before) - TextRules::Cp949Length(after);
    const QString kept = room > 0 ? TextRules::Cp949Prefix(added, room) : QString();
    // Nothing fits and nothing was replaced: the text stays as it was.
    if (kept.isEmpty() && before.size() + after.size() == accepted_.size())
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
