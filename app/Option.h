#pragma once
// The options dialog: the auto-start flag and the default language and
// platform classes of a new record. Ok stores them in Scrivel.ini and, when
// the auto-start flag changed, adds or removes the auto-start entry.
//
// Below the buttons, rows hold the quick-search key, the capture key and
// sync: the remote of the collection's sync folder, "설정…" (which sets sync
// up, app/SyncSetup.h) and the interval of the program's rounds.
// At Ok a changed key is tried first: one that cannot be taken stores
// nothing and keeps the dialog open; a key stays bound only once it is
// stored (when the settings cannot be written, the keys bound before are
// bound again). Where the session binds no keys, each
// row shows the command to bind in the desktop's own keyboard settings.
// The keys are bound through the session's key binding (app/Session.h).
#include "platform/GlobalShortcut.h"
#include "store/Vocabulary.h"

#include <QDialog>

class QKeySequenceEdit;
class QLabel;
class QLineEdit;
class QCheckBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class Session;

class TFormOption : public QDialog {
    Q_OBJECT
public:
    // session: the run's services (the key binding, the collection); none
    // leaves the keys as stored and sync unset.
    explicit TFormOption(Session *session = nullptr, QWidget *owner = nullptr);

    static constexpr int LangCount = LangClassCount;
    static constexpr int PlatformCount = PlatformClassCount;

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
    QLabel *LCaptureKey = nullptr;
    QKeySequenceEdit *EditCaptureKey = nullptr;
    QPushButton *BClearCaptureKey = nullptr;
    QLineEdit *EditCaptureCommand = nullptr;
    QLabel *LCaptureKeyPlace = nullptr;
    QLabel *LSync = nullptr;
    QLineEdit *EditSyncRemote = nullptr; // empty when the collection is not synced
    QPushButton *BSyncSetup = nullptr;   // "설정…"
    QLabel *LSyncMinutes = nullptr;
    QSpinBox *SpinSyncMinutes = nullptr; // 0: no rounds by the clock

    // Whether sync was set up while the dialog was open (the collection may
    // hold new records).
    bool SyncSetUp() const { return syncSetUp_; }

    static QString KeyHeldMessage();
    // What a key that could not be bound is told with (Held, NotBound).
    static QString BindFailureMessage(GlobalShortcut::Result result);
    // The command a desktop's keyboard settings run to summon the popup.
    static QString QuickCommand();
    // The command that captures the selection into a new record.
    static QString CaptureCommand();

public slots:
    void FormCreate();
    void dxButton1Click();
    void dxButton2Click();
    void BSyncSetupClick();
    void reject() override;

protected:
    // Esc does not cancel this dialog; only Cancel and the close box do.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void checkRadioNamed(const QString &name);
    // One key's row: its label, key field, "지우기", the command to bind where
    // the session binds no keys, and where to change a key the desktop
    // chose. prefix names the parts ("Quick": LQuickKey, EditQuickKey...).
    QWidget *BuildKeyRow(const QString &prefix, const QString &caption, const QString &command);
    // Binds a changed key; false (after the message) when it was refused.
    bool TryKey(const GlobalShortcut::Shortcut &wanted, QKeySequenceEdit *edit, QLabel *place,
                const QKeySequence &stored);
    // Both rows' keys; nothing is bound when one of them is refused.
    bool TryKeys();
    // Shows where to change the key when the desktop bound another one.
    void ShowKeyPlace(const QString &id, QLabel *place);
    QWidget *BuildSyncRow();
    void ShowRemote(const QString &remote);
    GlobalShortcut *Keys() const;

    Session *session_;
    bool syncSetUp_ = false;
};

// Opens the options dialog modally, owned by owner, and destroys it after.
// True when sync was set up meanwhile.
bool ShowOptionDialog(Session *session, QWidget *owner);
