#pragma once
// A one-line edit whose typing and pasting stop at a number of CP949 bytes.
// Text put in by the program (setText) is never cut, and an edit that does
// not make the text longer is always taken (a field already over its limit
// can be shortened). A syllable being composed is finished by the rule of
// widgets/Composition.
#include <QLineEdit>
#include <QValidator>

class Composition;

class ByteLimitValidator : public QValidator {
    Q_OBJECT
public:
    ByteLimitValidator(int maxBytes, QLineEdit *edit);
    State validate(QString &input, int &pos) const override;
    int MaxBytes() const { return maxBytes_; }

private:
    int maxBytes_;
    QLineEdit *edit_;
    QString accepted_;       // the text before the change being validated
    bool userInput_ = false; // a change typed, pasted or dropped by the user
    friend class ByteLimitEdit;
};

class ByteLimitEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ByteLimitEdit(int maxBytes, QWidget *parent = nullptr);

    // Commits a syllable still being composed, once.
    void CommitPreedit();
    QString Preedit() const;

protected:
    bool event(QEvent *e) override;

private:
    ByteLimitValidator *validator_;
    Composition *composition_;
};
