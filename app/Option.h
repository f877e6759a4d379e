#pragma once
// The options dialog: the auto-start flag and the default language and
// platform classes of a new record. Ok stores them in Scrivel.ini and, when
// the auto-start flag changed, adds or removes the auto-start entry.
//
// Its bottom row holds the quick-search key. At Ok a changed key is tried
// first: one that cannot be taken stores nothing and keeps the dialog open.
// A key stays bound only once it is stored: when the settings cannot be
// written, the key bound before is bound again.
// Where the session binds no keys, the row shows the command to bind in the
// desktop's own keyboard settings instead.
#include "platform/GlobalShortcut.h"

#include <QDialog>

class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QCheckBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;
class QTabWidget;

class TFormOption : public QDialog {
    Q_OBJECT
public:
    explicit TFormOption(QWidget *owner = nullptr);

    static constexpr int LangCount = 8;
    static constexpr int PlatformCount = 10;

    QTabWidget *PageControl1 = nullptr;
    QCheckBox *CBAutoStart = nullptr;
    QRadioButton *RBLang[LangCount] = {};         // RBLang1..RBLang8
    QRadioButton *RBPlatform[PlatformCount] = {}; // RBPlatform1..RBPlatform10
    QPushButton *dxButton1 = nullptr;             // Ok
    QPushButton *dxButton2 = nullptr;             // Cancel
    QLabel *LQuickKey = nullptr;
    QKeySequenceEdit *EditQuickKey = nullptr;
    QPushButton *BClearQuickKey = nullptr;
    QLineEdit *EditQuickCommand = nullptr; // shown where no key can be bound
    QLabel *LQuickKeyPlace = nullptr;      // where to change a key the desktop chose

    // The session's way of binding keys; none leaves the key as stored.
    static void SetShortcut(GlobalShortcut *shortcut);
    static QString KeyHeldMessage();
    // What a key that could not be bound is told with (Held, NotBound).
    static QString BindFailureMessage(GlobalShortcut::Result result);
    // The command a desktop's keyboard settings run to summon the popup.
    static QString QuickCommand();

public slots:
    void FormCreate();
    void dxButton1Click();
    void dxButton2Click();

protected:
    // Esc does not cancel this dialog; only Cancel and the close box do.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void checkRadioNamed(const QString &name);
    QWidget *BuildQuickKeyRow();
    // Binds a changed key; false (after the message) when it was refused.
    bool TryQuickKey();
    // Shows where to change the key when the desktop bound another one.
    void ShowQuickKeyPlace();
};

// Opens the options dialog modally, owned by owner, and destroys it after.
void ShowOptionDialog(QWidget *owner);
