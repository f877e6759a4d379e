#pragma once
// How a syllable still being composed by the input method is finished in a
// text field: committed exactly once, into the field where it was typed.
//
// The input method is asked first (QInputMethod::commit(), then reset(),
// since input contexts differ in which of the two commits), synchronously,
// while the field still has the focus. Only a composition the input method
// has given up or delivers elsewhere is committed by hand, and then a copy
// that the input method still sends later (some commit once more, or into
// whichever field has the focus by then) is dropped: a bare commit of the
// same text, into a field with no composition of its own, shortly after.
//
// The field's events are watched through an event filter: input-method
// events (pending text, late copies), a mouse press in the field (finish
// before the cursor moves), and the loss of focus (finish once the input
// method has had its own turn, so that a commit of its own on the same
// focus change is never doubled).
#include <QObject>
#include <QPointer>
#include <QString>

class QInputMethodEvent;
class QWidget;

class Composition : public QObject {
    Q_OBJECT
public:
    // Watches the field (and, for a scroll area, its viewport); owned by it.
    explicit Composition(QWidget *field);

    // The text being composed, empty when none.
    QString Pending() const { return pending_; }
    // Commits the text being composed, once, into the field.
    void Finish();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool HasInputFocus() const;
    // False for a late copy of a syllable already finished.
    bool Accept(const QInputMethodEvent *e) const;
    void Follow(const QInputMethodEvent *e);

    QPointer<QWidget> field_;
    QString pending_;
};
