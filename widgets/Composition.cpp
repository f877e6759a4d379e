#include "widgets/Composition.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QTimer>
#include <QWidget>

namespace {

// The syllable finished last, in any field: a copy of it that the input
// method commits shortly afterwards is not typed text.
struct Finished {
    QString text;
    QElapsedTimer since;
};
Finished lastFinished;

// Long enough for an input method on a busy machine, far shorter than
// anyone types a syllable.
constexpr qint64 LateCopyMs = 2000;

bool lateCopyPossible()
{
    return !lastFinished.text.isEmpty() && lastFinished.since.isValid() && !lastFinished.since.hasExpired(LateCopyMs);
}

} // namespace

Composition::Composition(QWidget *field) : QObject(field), field_(field)
{
    field->installEventFilter(this);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(field))
        area->viewport()->installEventFilter(this);
}

bool Composition::HasInputFocus() const
{
    QObject *focus = QGuiApplication::focusObject();
    if (!focus || !field_)
        return false;
    if (focus == field_)
        return true;
    auto *area = qobject_cast<QAbstractScrollArea *>(field_.data());
    return area && focus == area->viewport();
}

bool Composition::Accept(const QInputMethodEvent *e) const
{
    // Typed text always shows as a composition in its field first; a bare
    // commit of the syllable just finished is the input method's own copy.
    if (!lateCopyPossible() || !pending_.isEmpty())
        return true;
    if (!e->preeditString().isEmpty() || e->replacementLength() != 0)
        return true;
    return e->commitString() != lastFinished.text;
}

void Composition::Follow(const QInputMethodEvent *e)
{
    if (!pending_.isEmpty() && !e->commitString().isEmpty() && e->preeditString().isEmpty()) {
        lastFinished.text = e->commitString();
        lastFinished.since.start();
    }
    pending_ = e->preeditString();
}

void Composition::Finish()
{
    if (pending_.isEmpty() || !field_)
        return;
    QInputMethod *im = QGuiApplication::inputMethod();
    if (HasInputFocus()) {
        // Input contexts commit their composition on commit() or on
        // reset(); either arrives here at once, through Follow.
        im->commit();
        if (!pending_.isEmpty())
            im->reset();
        if (pending_.isEmpty())
            return;
    }
    // The input method has given the composition up, or would deliver it
    // late or into another field: commit it here, and make the input
    // method forget it (a copy it still sends is dropped by Accept).
    QInputMethodEvent commit;
    commit.setCommitString(pending_);
    QCoreApplication::sendEvent(field_, &commit);
    pending_.clear();
    if (!HasInputFocus())
        im->reset();
}

bool Composition::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::InputMethod:
        if (watched == field_) {
            const auto *e = static_cast<QInputMethodEvent *>(event);
            if (!Accept(e)) {
                lastFinished.text.clear();
                return true;
            }
            Follow(e);
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The syllable stays where it was typed, wherever the click puts
        // the cursor.
        Finish();
        break;
    case QEvent::FocusOut:
        if (watched != field_ || pending_.isEmpty())
            break;
        // When another window or a menu takes the focus, the input method
        // is told after the field and may commit then: finish afterwards,
        // if still needed. Within the window it has been told already.
        switch (static_cast<QFocusEvent *>(event)->reason()) {
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason: QTimer::singleShot(0, this, &Composition::Finish); break;
        default: Finish(); break;
        }
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}
