/*
 * Builds the options dialog's widgets in the constructor, fills them from the stored settings in
 * FormCreate, and writes them back when Ok is clicked. The key rows are made by BuildKeyRow, and
 * their widgets are then fetched by object name, so the names built there must match the
 * constructor's findChild calls. Ok runs TryKeys before any write: TryKey binds each changed key
 * through the session's GlobalShortcut, and the settings, the auto-start entry and the keys are
 * saved only after both keys pass. When a write throws, the auto-start flag and any newly bound
 * keys go back to what they were before Ok. The sync row shows the collection's remote and opens
 * SyncSetupDialog, whose SetUp signal sets the flag that ShowOptionDialog returns.
 */
#include "app/Option.h"
#include "app/Session.h"
#include "app/SyncSetup.h"

#include "widgets/FixedColours.h"
#include "widgets/Fonts.h"
#include "widgets/Messages.h"
#include "platform/GlobalShortcut.h"
#include "platform/Registry.h"
#include "settings/Cmain.h"
#include "settings/G.h"
#include "store/Vocabulary.h"
#include "sync/Background.h"
#include "sync/Round.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include "widgets/Resources.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QDir>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace {

// Client size without the three rows below the buttons; the constructor adds those rows, so the
// height becomes 331 + 3 * (8 + 25) = 430.
constexpr int ClientWidth = 532;
constexpr int ClientHeight = 331;
constexpr int ButtonWidth = 89;
constexpr int ButtonHeight = 25;
// The rows of the quick-search key, the capture key and sync below the
// buttons, each with the layout's spacing above it.
constexpr int QuickRowHeight = 25;
constexpr int RowSpacing = 8;
// Must equal the number of rows added after the buttons in the constructor (two key rows and the
// sync row), or the fixed height no longer fits them.
constexpr int RowCount = 3;

// The captions of the rows take one width, so their fields line up.
int rowCaptionWidth(const QLabel *label)
{
    // Measured on the longest caption plus a space, so shorter captions such as the sync label get
    // the same minimum width and the fields start at one x position.
    return label->fontMetrics().horizontalAdvance(QStringLiteral("빠른 찾기 단축키 "));
}

QKeySequence storedQuickKey()
{
    // PortableText is also the form that dxButton1Click saves, so a stored key reads back equal to
    // the sequence that was typed, and comparisons with the edit fields hold.
    return QKeySequence::fromString(Main_CMain.LoadQuickKey(), QKeySequence::PortableText);
}

QKeySequence storedCaptureKey()
{
    return QKeySequence::fromString(Main_CMain.LoadCaptureKey(), QKeySequence::PortableText);
}

// Returns the same pointer so it can wrap a new expression; the object names set here are what
// findChild, checkRadioNamed and styling look up.
template <typename W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = named(new QPushButton(caption, parent), name);
    b->setIcon(QIcon(QStringLiteral(":/icon16.png")));
    b->setIconSize(QSize(16, 16));
    // Fixed size, so Ok, Cancel, "지우기" and "설정…" all share ButtonWidth by ButtonHeight.
    b->setFixedSize(ButtonWidth, ButtonHeight);
    // Neither button is the dialog's default: Enter clicks only the button
    // that has the focus, as a plain push button does.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setAccessibleName(caption);
    return b;
}

// A radio group in two rows filled column by column: button n stands in
// column (n + 1) / 2, in the top row for odd n and the bottom row for even n.
QGroupBox *makeRadioGroup(QWidget *parent, const char *groupName, const QString &caption, const char *prefix, int count,
                          QString (*label)(int), QRadioButton **radios)
{
    auto *box = named(new QGroupBox(caption, parent), groupName);
    // Inside another group box, a group box is otherwise announced by the
    // outer one's title.
    box->setAccessibleName(caption);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    // Button ids run 1..count, the same numbers as the object-name suffixes and the values stored
    // in G_STRUCT.
    auto *group = new QButtonGroup(box);
    group->setExclusive(true);
    for (int n = 1; n <= count; ++n) {
        const QString text = label(n);
        auto *rb = new QRadioButton(text, box);
        // Names such as RBLang3 or RBPlatform10 are what FormCreate rebuilds from the stored
        // numbers.
        rb->setObjectName(QString::fromLatin1(prefix) + QString::number(n));
        rb->setAccessibleName(text);
        group->addButton(rb, n);
        // Worked example with count 10: n = 1 and 2 go to column 1 (top, bottom), n = 9 and 10 to
        // column 5. With an odd count the last column holds only a top button.
        const int column = (n + 1) / 2;
        const int row = (n % 2 == 1) ? 1 : 2;
        grid->addWidget(rb, row - 1, column - 1);
        // radios must have room for count pointers; the callers pass RBLang and RBPlatform, sized
        // LangCount and PlatformCount.
        radios[n - 1] = rb;
    }
    for (int c = 0; c < (count + 1) / 2; ++c)
        grid->setColumnStretch(c, 1);
    // The group starts with radio 1 checked, so a stored number with no matching radio still
    // leaves one choice.
    radios[0]->setChecked(true);
    return box;
}

// The number of the checked radio, scanning 1..n; a later one wins, 0 when
// none is checked.
int checkedNumber(QRadioButton *const *radios, int count)
{
    std::vector<bool> checked(count);
    for (int i = 0; i < count; ++i)
        checked[i] = radios[i]->isChecked();
    return Vocabulary::SelectedRadioRow(checked);
}

} // namespace

// Order matters: every widget is built and each field is filled before the connects, and
// FormCreate runs last because it uses all the fields.
TFormOption::TFormOption(Session *session, QWidget *owner)
    : QDialog(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                  Qt::MSWindowsFixedSizeDialogHint),
      session_(session)
{
    InitResources();
    setObjectName(QStringLiteral("FormOption"));
    setWindowTitle(QStringLiteral("옵션..."));
    setFont(Fonts::UiPixels(12));
    // Fixed size; the dialog cannot be resized, and the rows have fixed heights to match.
    setFixedSize(ClientWidth, ClientHeight + RowCount * (RowSpacing + QuickRowHeight));
    setSizeGripEnabled(false);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(RowSpacing);

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    // Stretch 1 makes the tab widget take any spare height, because the button row and the three
    // fixed-height rows below it take none.
    outer->addWidget(PageControl1, 1);

    auto *tabSheet1 = named(new QWidget, "TabSheet1");
    auto *sheetLayout = new QVBoxLayout(tabSheet1);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    PageControl1->addTab(tabSheet1, QStringLiteral(" 일반  "));

    auto *panel1 = named(new QWidget(tabSheet1), "Panel1");
    panel1->setAutoFillBackground(true);
    panel1->setPalette(FixedColours::OnBackground(panel1->palette(), Qt::white));
    sheetLayout->addWidget(panel1);

    auto *panelLayout = new QVBoxLayout(panel1);
    panelLayout->setContentsMargins(12, 10, 12, 8);
    panelLayout->setSpacing(8);

    CBAutoStart = named(new QCheckBox(QStringLiteral("윈도우즈 기동시 프로그램 자동 시작함"), panel1), "CBAutoStart");
    CBAutoStart->setAccessibleName(CBAutoStart->text());
    panelLayout->addWidget(CBAutoStart);

    auto *groupBox1 = named(new QGroupBox(QStringLiteral(" 기본 선택 (Default) "), panel1), "GroupBox1");
    panelLayout->addWidget(groupBox1, 1);
    auto *defaultsLayout = new QVBoxLayout(groupBox1);
    defaultsLayout->setContentsMargins(10, 6, 10, 8);
    defaultsLayout->setSpacing(6);
    defaultsLayout->addWidget(makeRadioGroup(groupBox1, "GroupBox2", QStringLiteral("언어별"), "RBLang", LangCount,
                                             &Vocabulary::LangLabel, RBLang));
    defaultsLayout->addWidget(makeRadioGroup(groupBox1, "GroupBox3", QStringLiteral("플랫폼별"), "RBPlatform",
                                             PlatformCount, &Vocabulary::PlatformLabel, RBPlatform));

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    dxButton1 = makeButton(this, "dxButton1", QStringLiteral("Ok"));
    dxButton2 = makeButton(this, "dxButton2", QStringLiteral("Cancel"));
    buttons->addWidget(dxButton1);
    buttons->addWidget(dxButton2);
    outer->addLayout(buttons);
    // The prefixes "Quick" and "Capture" yield the names looked up just below (EditQuickKey,
    // LCaptureKeyPlace and so on). A prefix that changes here leaves those fields null.
    outer->addWidget(BuildKeyRow(QStringLiteral("Quick"), QStringLiteral("빠른 찾기 단축키"), QuickCommand()));
    outer->addWidget(BuildKeyRow(QStringLiteral("Capture"), QStringLiteral("빠른 저장 단축키"), CaptureCommand()));
    outer->addWidget(BuildSyncRow());
    LQuickKey = findChild<QLabel *>(QStringLiteral("LQuickKey"));
    EditQuickKey = findChild<QKeySequenceEdit *>(QStringLiteral("EditQuickKey"));
    BClearQuickKey = findChild<QPushButton *>(QStringLiteral("BClearQuickKey"));
    EditQuickCommand = findChild<QLineEdit *>(QStringLiteral("EditQuickCommand"));
    LQuickKeyPlace = findChild<QLabel *>(QStringLiteral("LQuickKeyPlace"));
    LCaptureKey = findChild<QLabel *>(QStringLiteral("LCaptureKey"));
    EditCaptureKey = findChild<QKeySequenceEdit *>(QStringLiteral("EditCaptureKey"));
    BClearCaptureKey = findChild<QPushButton *>(QStringLiteral("BClearCaptureKey"));
    EditCaptureCommand = findChild<QLineEdit *>(QStringLiteral("EditCaptureCommand"));
    LCaptureKeyPlace = findChild<QLabel *>(QStringLiteral("LCaptureKeyPlace"));

    connect(dxButton1, &QPushButton::clicked, this, &TFormOption::dxButton1Click);
    connect(dxButton2, &QPushButton::clicked, this, &TFormOption::dxButton2Click);
    // BSyncSetup is assigned inside BuildSyncRow, so that call has to come before this connect.
    connect(BSyncSetup, &QPushButton::clicked, this, &TFormOption::BSyncSetupClick);

    FormCreate();
}

GlobalShortcut *TFormOption::Keys() const
{
    // With no session there is no binding; every caller treats null as keys that cannot be bound.
    return session_ ? session_->KeyBinding() : nullptr;
}

QString TFormOption::KeyHeldMessage()
{
    return QStringLiteral("다른 프로그램이 이미 쓰고 있는 단축키입니다.");
}

QString TFormOption::BindFailureMessage(GlobalShortcut::Result result)
{
    // Every result other than NotBound is reported as a key already held by another program.
    if (result == GlobalShortcut::Result::NotBound)
        return QStringLiteral("데스크톱이 단축키를 지정하지 않았습니다.");
    return KeyHeldMessage();
}

namespace {

QString cliCommand(const QString &verb)
{
    // The path sits next to the running executable and is quoted when it contains a space, so a
    // desktop that splits the command on spaces still sees one program followed by the verb.
    QString cli = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("scrivel-cli"));
    if (cli.contains(u' '))
        cli = u'"' + cli + u'"';
    return cli + u' ' + verb;
}

} // namespace

QString TFormOption::QuickCommand()
{
    return cliCommand(QStringLiteral("quick"));
}

QString TFormOption::CaptureCommand()
{
    return cliCommand(QStringLiteral("capture"));
}

QWidget *TFormOption::BuildKeyRow(const QString &prefix, const QString &caption, const QString &command)
{
    // With prefix "Quick", name("Edit", "Key") gives "EditQuickKey".
    const auto name = [&prefix](const char *head, const char *tail) {
        return QString::fromLatin1(head) + prefix + QString::fromLatin1(tail);
    };
    auto *row = new QWidget(this);
    row->setObjectName(name("Panel", "Key"));
    row->setFixedHeight(QuickRowHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *label = new QLabel(caption, row);
    label->setObjectName(name("L", "Key"));
    label->setMinimumWidth(rowCaptionWidth(label));
    layout->addWidget(label);

    auto *edit = new QKeySequenceEdit(row);
    edit->setObjectName(name("Edit", "Key"));
    edit->setAccessibleName(caption);
    // The buddy makes the label's mnemonic move the focus to the key field.
    label->setBuddy(edit);
    layout->addWidget(edit, 1);
    // One key with its modifiers: a second stroke would make a chord that no
    // global binding knows.
    connect(edit, &QKeySequenceEdit::editingFinished, this, [edit]() {
        const QKeySequence k = edit->keySequence();
        // Worked example: Ctrl+K followed by Ctrl+L keeps only Ctrl+K.
        if (k.count() > 1)
            edit->setKeySequence(QKeySequence(k[0]));
    });

    // Where to change a key the desktop chose, left of the clear button.
    auto *place = new QLabel(row);
    place->setObjectName(name("L", "KeyPlace"));
    // Hidden until ShowKeyPlace finds that the desktop bound a key other than the one asked.
    place->setVisible(false);
    layout->addWidget(place);

    auto *clear = new QPushButton(QStringLiteral("지우기"), row);
    clear->setObjectName(name("BClear", "Key"));
    clear->setAccessibleName(caption + QStringLiteral(" 지우기"));
    clear->setAutoDefault(false);
    clear->setFixedSize(ButtonWidth, ButtonHeight);
    // Clearing only empties the field; nothing is bound or stored until Ok.
    connect(clear, &QPushButton::clicked, edit, &QKeySequenceEdit::clear);
    layout->addWidget(clear);

    auto *commandEdit = new QLineEdit(command, row);
    commandEdit->setObjectName(name("Edit", "Command"));
    // Read-only: the field only shows the command to enter in the desktop's own settings.
    commandEdit->setReadOnly(true);
    commandEdit->setAccessibleName(caption +
                                   QStringLiteral(": 전역 단축키를 쓸 수 없는 데스크톱: 키보드 설정에 지정할 명령"));
    commandEdit->setToolTip(
        QStringLiteral("이 데스크톱에서는 전역 단축키를 쓸 수 없습니다. 데스크톱의 키보드 설정에서 이 명령을 단축키로 "
                       "지정하세요."));
    layout->addWidget(commandEdit, 1);

    // Checked once, at build time: either the key field and clear button show, or the command
    // field does, never both.
    const bool bindable = Keys() && Keys()->Available();
    edit->setVisible(bindable);
    clear->setVisible(bindable);
    commandEdit->setVisible(!bindable);
    return row;
}

bool TFormOption::TryKey(const GlobalShortcut::Shortcut &wanted, QKeySequenceEdit *edit, QLabel *place,
                         const QKeySequence &stored)
{
    GlobalShortcut *shortcut = Keys();
    // An unchanged key is never bound again, and with no usable binding the key is simply stored;
    // either way the key counts as accepted.
    if (wanted.key == stored || !shortcut || !shortcut->Available())
        return true;
    const GlobalShortcut::Result result = shortcut->Bind(wanted);
    if (result == GlobalShortcut::Result::Taken) {
        // The desktop may keep another key (one chosen in its settings):
        // that one is shown and stored.
        const QKeySequence bound = shortcut->Bound(wanted.id);
        // The edit takes the desktop's key, so Ok stores what is really bound and not what was
        // asked.
        if (bound != wanted.key)
            edit->setKeySequence(bound);
        ShowKeyPlace(wanted.id, place);
        return true;
    }
    // The focus moves to the refused field before the modal warning, so the user lands there once
    // it closes.
    edit->setFocus(Qt::OtherFocusReason);
    Msg::Warning(this, BindFailureMessage(result));
    return false;
}

bool TFormOption::TryKeys()
{
    // One key cannot do both.
    const QKeySequence capture = EditCaptureKey->keySequence();
    // An empty capture key never clashes, so two cleared fields pass this check.
    if (!capture.isEmpty() && capture == EditQuickKey->keySequence()) {
        EditCaptureKey->setFocus(Qt::OtherFocusReason);
        Msg::Warning(this, QStringLiteral("빠른 찾기 단축키와 같은 키입니다. 다른 키를 지정하세요."));
        return false;
    }
    // The quick key is tried first; if it is refused, nothing has been bound yet because the
    // capture key was never tried.
    if (!TryKey(GlobalShortcut::QuickSearch(EditQuickKey->keySequence()), EditQuickKey, LQuickKeyPlace,
                storedQuickKey()))
        return false;
    if (TryKey(GlobalShortcut::Capture(capture), EditCaptureKey, LCaptureKeyPlace, storedCaptureKey()))
        return true;
    // Nothing is stored: the quick key goes back to the stored one too.
    if (EditQuickKey->keySequence() != storedQuickKey() && Keys())
        Keys()->Bind(GlobalShortcut::QuickSearch(storedQuickKey()));
    return false;
}

void TFormOption::ShowKeyPlace(const QString &id, QLabel *place)
{
    GlobalShortcut *shortcut = Keys();
    // The place is shown only when the desktop names a place to change keys and holds a non-empty
    // key that differs from the one asked.
    const bool other = shortcut && shortcut->Available() && !shortcut->ChangePlace().isEmpty() &&
        !shortcut->Bound(id).isEmpty() && shortcut->Bound(id) != shortcut->Asked(id);
    if (other) {
        place->setText(QStringLiteral("%1에서 바꿀 수 있음").arg(shortcut->ChangePlace()));
        const QString sentence =
            QStringLiteral("데스크톱이 정한 키입니다. %1에서 바꿀 수 있습니다.").arg(shortcut->ChangePlace());
        place->setToolTip(sentence);
        place->setAccessibleName(sentence);
    }
    // Hidden in every other case, so a label left from an earlier Ok disappears once the keys
    // match.
    place->setVisible(other);
}

QWidget *TFormOption::BuildSyncRow()
{
    auto *row = named(new QWidget(this), "PanelSync");
    row->setFixedHeight(QuickRowHeight);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    LSync = named(new QLabel(QStringLiteral("동기화"), row), "LSync");
    LSync->setMinimumWidth(rowCaptionWidth(LSync));
    layout->addWidget(LSync);

    EditSyncRemote = named(new QLineEdit(row), "EditSyncRemote");
    EditSyncRemote->setReadOnly(true);
    EditSyncRemote->setAccessibleName(QStringLiteral("동기화 원격 저장소"));
    LSync->setBuddy(EditSyncRemote);
    layout->addWidget(EditSyncRemote, 1);

    BSyncSetup = named(new QPushButton(QStringLiteral("설정…"), row), "BSyncSetup");
    BSyncSetup->setAccessibleName(QStringLiteral("동기화 설정"));
    BSyncSetup->setAutoDefault(false);
    BSyncSetup->setFixedSize(ButtonWidth, ButtonHeight);
    // Disabled without a collection path; BSyncSetupClick checks this again because the slot can
    // also be invoked directly.
    BSyncSetup->setEnabled(session_ && !session_->CollectionPath().isEmpty());
    layout->addWidget(BSyncSetup);

    LSyncMinutes = named(new QLabel(QStringLiteral("간격"), row), "LSyncMinutes");
    layout->addWidget(LSyncMinutes);
    SpinSyncMinutes = named(new QSpinBox(row), "SpinSyncMinutes");
    // 0 is the lowest value and shows the special text "끔" in place of a number.
    SpinSyncMinutes->setRange(0, SettingsKeys::SyncMinutesMax);
    SpinSyncMinutes->setSuffix(QStringLiteral("분"));
    SpinSyncMinutes->setSpecialValueText(QStringLiteral("끔"));
    SpinSyncMinutes->setAccessibleName(QStringLiteral("동기화 간격 (분, 0은 끔)"));
    SpinSyncMinutes->setToolTip(QStringLiteral("실행 중인 프로그램이 몇 분마다 동기화할지 (0: 하지 않음)"));
    LSyncMinutes->setBuddy(SpinSyncMinutes);
    layout->addWidget(SpinSyncMinutes);
    return row;
}

void TFormOption::ShowRemote(const QString &remote)
{
    // A password written into the address is not shown.
    QString shown = remote;
    // Only text with a scheme is parsed as a URL; anything else, such as a plain path, is shown as
    // it stands.
    if (remote.contains(QStringLiteral("://"))) {
        const QUrl url(remote);
        if (url.isValid() && !url.password().isEmpty())
            shown = url.toString(QUrl::RemovePassword);
    }
    EditSyncRemote->setText(shown);
    // The cursor goes to the start, so the beginning of a long address is what shows.
    EditSyncRemote->setCursorPosition(0);
    EditSyncRemote->setToolTip(shown);
}

void TFormOption::BSyncSetupClick()
{
    if (!session_ || session_->CollectionPath().isEmpty())
        return;
    // Window-modal and shown without blocking; the dialog is a child of this one and deletes
    // itself on close.
    auto *setup = new SyncSetupDialog(session_->CollectionPath(), this);
    setup->setAttribute(Qt::WA_DeleteOnClose);
    setup->setWindowModality(Qt::WindowModal);
    connect(setup, &SyncSetupDialog::SetUp, this, [this](const QString &remote) {
        // The flag stays true even if the options dialog is cancelled later, since the setup has
        // already taken place.
        syncSetUp_ = true;
        ShowRemote(remote);
    });
    // When the setup dialog closes, the focus returns to the button that opened it.
    connect(setup, &QDialog::finished, this, [this]() { BSyncSetup->setFocus(Qt::OtherFocusReason); });
    setup->show();
}

void TFormOption::reject()
{
    // Not while sync is being set up: that dialog says why.
    for (const SyncSetupDialog *setup : findChildren<SyncSetupDialog *>()) {
        // This guard covers Cancel, the close box and any other call to reject while a setup
        // dialog is running.
        if (setup->Running())
            return;
    }
    QDialog::reject();
}

void TFormOption::checkRadioNamed(const QString &name)
{
    const QList<QRadioButton *> radios = findChildren<QRadioButton *>();
    for (QRadioButton *rb : radios) {
        // Case-insensitive. A stored number with no matching radio, such as 0, finds no name, so
        // radio 1 stays checked.
        if (rb->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            rb->setChecked(true);
            return;
        }
    }
}

void TFormOption::FormCreate()
{
    CBAutoStart->setChecked(G_STRUCT.AutoStart);
    checkRadioNamed(QStringLiteral("RBLang") + QString::number(G_STRUCT.iLang));
    checkRadioNamed(QStringLiteral("RBPlatform") + QString::number(G_STRUCT.iPlatform));
    EditQuickKey->setKeySequence(storedQuickKey());
    // ShowKeyPlace runs after each key is set, so a key the desktop chose earlier shows its place
    // as soon as the dialog opens.
    ShowKeyPlace(GlobalShortcut::QuickSearchId, LQuickKeyPlace);
    EditCaptureKey->setKeySequence(storedCaptureKey());
    ShowKeyPlace(GlobalShortcut::CaptureId, LCaptureKeyPlace);
    // Without a session the remote field stays empty.
    ShowRemote(session_ ? Sync::RemoteAddress(session_->CollectionPath()) : QString());
    SpinSyncMinutes->setValue(Main_CMain.LoadSyncMinutes());
}

void TFormOption::dxButton1Click()
{
    // The keys bound now: they stay bound unless the new ones are stored.
    GlobalShortcut *shortcut = Keys();
    // Taken before TryKeys binds anything, so the catch below can restore exactly these keys.
    const QKeySequence quickBefore = shortcut ? shortcut->Bound(GlobalShortcut::QuickSearchId) : QKeySequence();
    const QKeySequence captureBefore = shortcut ? shortcut->Bound(GlobalShortcut::CaptureId) : QKeySequence();
    // A refused key ends here: nothing has been written and the dialog stays open.
    if (!TryKeys())
        return;
    // A key the desktop chose instead of the one asked: stored, and the
    // dialog stays open to show it.
    const bool keyReplaced = (LQuickKeyPlace->isVisible() && EditQuickKey->keySequence() != storedQuickKey()) ||
        (LCaptureKeyPlace->isVisible() && EditCaptureKey->keySequence() != storedCaptureKey());
    // keyReplaced must be computed above, before the saves below make the stored keys equal to the
    // fields.
    const bool wasAutoStart = G_STRUCT.AutoStart;
    bool minutesChanged = false;
    try {
        G_STRUCT.AutoStart = CBAutoStart->isChecked();
        // Each radio group is exclusive and starts with a radio checked, so each stored number is
        // 1 up to the group's count.
        G_STRUCT.iLang = checkedNumber(RBLang, LangCount);
        G_STRUCT.iPlatform = checkedNumber(RBPlatform, PlatformCount);
        Main_CMain.SaveSettings();
        if (G_STRUCT.AutoStart != wasAutoStart) {
            // The entry is touched only when the flag changed: it is written with the executable
            // path when enabled and removed when disabled.
            Main_CMain.SetRegistryKey(RegistryRoot::CurrentUser, QString::fromLatin1(Registry::RunKeyPath));
            if (G_STRUCT.AutoStart)
                Main_CMain.WriteRegistryString(QStringLiteral("Scrivel"), QCoreApplication::applicationFilePath());
            else
                Main_CMain.DeleteRegistryValue(QStringLiteral("Scrivel"));
        }
        const QKeySequence key = EditQuickKey->keySequence();
        // Only a changed key is saved, so a key that is unchanged after a failed write is not
        // written again.
        if (key != storedQuickKey())
            Main_CMain.SaveQuickKey(key.toString(QKeySequence::PortableText));
        const QKeySequence capture = EditCaptureKey->keySequence();
        if (capture != storedCaptureKey())
            Main_CMain.SaveCaptureKey(capture.toString(QKeySequence::PortableText));
        minutesChanged = SpinSyncMinutes->value() != Main_CMain.LoadSyncMinutes();
        if (minutesChanged)
            Main_CMain.SaveSyncMinutes(SpinSyncMinutes->value());
    } catch (const std::exception &e) {
        // The dialog stays open and the default classes are in force, but
        // the flag keeps its old value until the writes succeed: the next
        // Ok then still sees the change and writes the entry.
        G_STRUCT.AutoStart = wasAutoStart;
        // A key tried above but not stored gives way to the one bound before.
        // Keys tried above but not stored give way to the ones bound before.
        if (shortcut && shortcut->Bound(GlobalShortcut::QuickSearchId) != quickBefore)
            shortcut->Bind(GlobalShortcut::QuickSearch(quickBefore));
        // Each key is rebound only when it differs from before, so a key that TryKey left
        // untouched is not bound twice.
        if (shortcut && shortcut->Bound(GlobalShortcut::CaptureId) != captureBefore)
            shortcut->Bind(GlobalShortcut::Capture(captureBefore));
        Msg::Error(this, QString::fromUtf8(e.what()));
        return;
    }
    // The running program's rounds follow the new interval at once.
    if (minutesChanged && session_ && session_->SyncRounds())
        session_->SyncRounds()->SetIntervalMinutes(SpinSyncMinutes->value());
    // Worked example: the desktop binds another quick key, which is stored while the dialog stays
    // open; a second Ok finds the field equal to the stored key, so TryKey returns at once,
    // keyReplaced is false and the dialog accepts.
    if (keyReplaced)
        return;
    accept();
}

void TFormOption::dxButton2Click()
{
    // This goes through the overridden reject, so Cancel is ignored while a sync setup is running.
    reject();
}

void TFormOption::keyPressEvent(QKeyEvent *event)
{
    // The event is accepted so Esc neither closes the dialog nor reaches the parent.
    if (event->matches(QKeySequence::Cancel) || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ShowOptionDialog(Session *session, QWidget *owner)
{
    // The dialog is a child of owner but is also held here, so it is destroyed when this function
    // returns and not left to the owner.
    auto dialog = std::make_unique<TFormOption>(session, owner);
    dialog->exec();
    // The result of exec is not used: the flag is returned whether the dialog ended with Ok or
    // with Cancel.
    return dialog->SyncSetUp();
}
