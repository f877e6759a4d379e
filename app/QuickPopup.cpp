/*
 * Builds the quick-search popup and routes its keys, results and output. Typing restarts a short
 * timer whose timeout starts a search on QuickSearch; results come back through a callback that
 * queues ShowHits onto this object's thread, where a generation number drops stale batches. Key
 * handling lives in eventFilter, which watches the word field, each placeholder field and the
 * whole application. Enter leads through UseSelected, and sometimes the placeholder form, to
 * Deliver, which sets the clipboard and hands the paste to PasteInto. Summon remembers the paste
 * target before the popup takes the focus, and hideEvent cancels the search and keeps the word for
 * the next summon.
 */
#include "app/QuickPopup.h"

#include "settings/Cmain.h"
#include "store/Placeholders.h"
#include "store/Vocabulary.h"
#include "widgets/Composition.h"
#include "widgets/Fonts.h"
#include "widgets/Highlighters.h"
#include "widgets/NoteEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Size in pixels, applied once by the constructor; PlaceOnScreen centres a rectangle of the
// current size.
constexpr int PopupWidth = 640;
constexpr int PopupHeight = 420;
// The pause in typing after which the word is searched.
constexpr int TypingPauseMs = 150;
// Column 0 of each hit carries its rec under this role; SelectedRec reads it back.
constexpr int RecRole = Qt::UserRole + 1;
// How long Deliver keeps the popup showing before hiding when the paste goes through a virtual
// keyboard or the portal.
constexpr int WaylandSelectionMs = 150;

// The X11 platform is the one where the popup stays on top and places itself.
bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

QString QuickPopup::Caption()
{
    return QStringLiteral("스크리벨 빠른 찾기");
}

QuickPopup::QuickPopup(const QString &dbPath, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("QuickPopup"));
    setWindowTitle(Caption());
    setAccessibleName(Caption());
    // Only X11 gets the stay-on-top flag; elsewhere the compositor decides stacking and placement.
    if (onX11())
        setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(PopupWidth, PopupHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    EditWord = new QLineEdit(this);
    EditWord->setObjectName(QStringLiteral("EditWord"));
    EditWord->setAccessibleName(QStringLiteral("찾을 말"));
    EditWord->setFont(Fonts::Ui(11));
    EditWord->setClearButtonEnabled(true);
    layout->addWidget(EditWord);

    // Two pages: the splitter with list and preview, and FormFill; FormShown compares the current
    // page with FormFill.
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_, 1);
    auto *split = new QSplitter(Qt::Vertical, pages_);
    listPage_ = split;
    pages_->addWidget(split);

    ListHits = new QTreeWidget(split);
    ListHits->setObjectName(QStringLiteral("ListHits"));
    ListHits->setAccessibleName(QStringLiteral("찾은 항목"));
    ListHits->setRootIsDecorated(false);
    ListHits->setUniformRowHeights(true);
    ListHits->setAllColumnsShowFocus(true);
    ListHits->setHeaderLabels({QStringLiteral("제목"), QStringLiteral("언어"), QStringLiteral("등록일")});
    ListHits->header()->setStretchLastSection(false);
    ListHits->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListHits->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ListHits->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // The focus stays in the field; the keys there move through the list.
    ListHits->setFocusPolicy(Qt::ClickFocus);

    Preview = new NoteEditor(split);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setAccessibleName(QStringLiteral("내용 미리 보기"));
    Preview->setReadOnly(true);
    Preview->setFocusPolicy(Qt::ClickFocus);
    // Equal factors, so list and preview share the height evenly.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    // The placeholder form, in place of the list and the preview.
    FormFill = new QWidget(pages_);
    FormFill->setObjectName(QStringLiteral("FormFill"));
    FormFill->setAccessibleName(QStringLiteral("자리 표시자 채우기"));
    auto *formLayout = new QVBoxLayout(FormFill);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formHead_ = new QLabel(FormFill);
    formHead_->setWordWrap(true);
    formLayout->addWidget(formHead_);
    // Its inner widget is replaced on each ShowForm, which finds this scroll area again with
    // findChild.
    auto *scroll = new QScrollArea(FormFill);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    formLayout->addWidget(scroll, 1);
    pages_->addWidget(FormFill);

    StatusLine = new QLabel(this);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    // No name of its own: assistive technology reads its text.
    StatusLine->setWordWrap(true);
    // Stays hidden until SetStatus is given non-empty text.
    StatusLine->hide();
    layout->addWidget(StatusLine);

    // The preview gets a highlighter from here per record language in ShowPreview.
    highlighters_ = std::make_unique<Highlighters>(this);

    typingPause_ = new QTimer(this);
    typingPause_->setSingleShot(true);
    typingPause_->setInterval(TypingPauseMs);
    connect(typingPause_, &QTimer::timeout, this, &QuickPopup::StartSearch);
    // Each keystroke restarts the timer, so a search begins 150 ms after the last one: three
    // letters typed 100 ms apart give one search, 150 ms after the third.
    connect(EditWord, &QLineEdit::textChanged, typingPause_, qOverload<>(&QTimer::start));
    // ShowHits blocks these signals while refilling and then calls ShowPreview once itself.
    connect(ListHits, &QTreeWidget::currentItemChanged, this, &QuickPopup::ShowPreview);
    // Activating a row with the mouse pastes its note, as plain Enter in the field does.
    connect(ListHits, &QTreeWidget::itemActivated, this, [this]() { UseSelected(Use::Paste); });
    // Watches the field for preedit text and for the navigation and Enter keys.
    EditWord->installEventFilter(this);
    // Another window of the program becoming active stops the search before
    // that window sees the event (the application's filters come first).
    qApp->installEventFilter(this);

    // Results arrive on the search's thread and are shown on this one; a
    // popup already gone drops them.
    search_ = std::make_unique<QuickSearch>(dbPath, [this](quint64 generation, const QList<QuickHit> &hits, bool done) {
        // The generation travels with each batch, so ShowHits can tell which search it belongs to.
        QMetaObject::invokeMethod(
            this, [this, generation, hits, done]() { ShowHits(generation, hits, done); }, Qt::QueuedConnection);
    });
}

QuickPopup::~QuickPopup()
{
    search_.reset(); // joins the search's thread before the widgets go
}

QString QuickPopup::Word() const
{
    // The composing syllable goes in at the cursor: text "ab", cursor 1, preedit "x" gives "axb".
    QString w = EditWord->text();
    if (!preedit_.isEmpty())
        w.insert(EditWord->cursorPosition(), preedit_);
    return w;
}

qint64 QuickPopup::SelectedRec() const
{
    const QTreeWidgetItem *item = ListHits->currentItem();
    // 0 when no row is current.
    return item ? item->data(0, RecRole).toLongLong() : 0;
}

void QuickPopup::SetPasteWay(std::unique_ptr<PasteInto> way)
{
    paste_ = std::move(way);
    // Only a failed paste with a reason is recorded; Summon shows it at the next fresh showing and
    // clears it.
    connect(paste_.get(), &PasteInto::Finished, this, [this](bool pasted, const QString &reason) {
        if (!pasted && !reason.isEmpty())
            pasteFailed_ = reason;
    });
}

PasteInto *QuickPopup::PasteWay()
{
    // Made at the first use, not with the popup: the session is asked
    // only when a paste is wanted.
    if (!paste_)
        SetPasteWay(PasteInto::ForSession());
    return paste_.get();
}

bool QuickPopup::FormShown() const
{
    return pages_->currentWidget() == FormFill;
}

void QuickPopup::SetStatus(const QString &text)
{
    StatusLine->setText(text);
    StatusLine->setVisible(!text.isEmpty());
}

void QuickPopup::Summon(const QString &word, bool withWord, const QString &token)
{
    // Only a fresh showing remembers the target and resets the form and status; a summon while
    // visible keeps them.
    if (!isVisible()) {
        // The window the user came from, before the popup takes the focus.
        PasteWay()->RememberTarget();
        HideForm();
        SetStatus(pasteFailed_.isEmpty() ? QString()
                                         : QStringLiteral("지난번에는 붙여 넣지 못했습니다 (%1) 내용은 클립보드에 "
                                                          "있습니다.")
                                               .arg(pasteFailed_));
        pasteFailed_.clear();
    }
    // Without a word, the field gets the word hideEvent saved.
    if (withWord)
        EditWord->setText(word);
    else
        EditWord->setText(lastWord_);
    EditWord->selectAll();
    if (!token.isEmpty()) {
        // Qt's Wayland window hands this token to the compositor when it
        // asks for the focus.
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    }
    // Placed only when it was hidden, so a repeated summon does not move it.
    if (!isVisible())
        PlaceOnScreen();
    // changeEvent's deferred check compares this count to tell whether the popup was summoned
    // anew.
    ++showings_;
    show();
    raise();
    activateWindow();
    EditWord->setFocus(Qt::ActiveWindowFocusReason);
    // setText restarted the typing timer; the search starts at once instead.
    typingPause_->stop();
    StartSearch();
}

bool QuickPopup::Exists(qint64 rec)
{
    Record r;
    // Non-positive recs are refused without reading.
    return rec > 0 && search_->Read(rec, r);
}

void QuickPopup::PlaceOnScreen()
{
    // On Wayland the compositor places windows.
    if (!onX11())
        return;
    // The screen under the mouse, else the primary one; with neither, the popup stays where it is.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect r(QPoint(), size());
    r.moveCenter(area.center());
    move(r.topLeft());
}

void QuickPopup::StartSearch()
{
    // Stays false until ShowHits receives the final batch of this search's generation.
    done_ = false;
    const QString word = Word();
    search_->Search(word);
    emit Searching(word);
}

void QuickPopup::ShowHits(quint64 generation, const QList<QuickHit> &hits, bool done)
{
    // A batch from a search that a newer one has replaced is dropped.
    if (generation != search_->Generation())
        return;
    done_ = done;
    // The selection follows its rec across refreshes; if that rec is gone, the first row is taken;
    // with no rows, the preview empties.
    const qint64 keep = SelectedRec();
    const QSignalBlocker block(ListHits);
    ListHits->clear();
    QTreeWidgetItem *select = nullptr;
    for (const QuickHit &h : hits) {
        // Only the first ten characters of regday are shown.
        auto *item = new QTreeWidgetItem(ListHits, {h.title, h.lang, h.regday.left(10)});
        item->setData(0, RecRole, h.rec);
        item->setToolTip(0, h.title);
        if (h.rec == keep)
            select = item;
    }
    if (!select && ListHits->topLevelItemCount() > 0)
        select = ListHits->topLevelItem(0);
    ListHits->setCurrentItem(select);
    if (select)
        ListHits->scrollToItem(select);
    ShowPreview();
}

void QuickPopup::ShowPreview()
{
    const qint64 rec = SelectedRec();
    Record r;
    // No selection, or a record that cannot be read, empties the preview.
    if (rec < 1 || !search_->Read(rec, r)) {
        ShowNote(QString());
        return;
    }
    // Highlighter and tab width both follow the record's language.
    const auto choice = Vocabulary::HighlighterForLang(r.lang);
    Preview->SetHighlighter(highlighters_->For(choice.kind));
    Preview->setTabWidth(choice.tabWidth);
    ShowNote(r.note);
}

void QuickPopup::ShowNote(const QString &note)
{
    // The editor refuses every change while read-only, its own too.
    Preview->setReadOnly(false);
    Preview->SetNoteText(note);
    Preview->setReadOnly(true);
}

void QuickPopup::MoveSelection(int step)
{
    const int n = ListHits->topLevelItemCount();
    if (n == 0)
        return;
    // With no current row the index is -1, so Down lands on row 0. The clamp stops at the ends: 5
    // rows, at 3, PageDown gives clamp(13, 0, 4) = 4.
    const int at = ListHits->currentItem() ? ListHits->indexOfTopLevelItem(ListHits->currentItem()) : -1;
    const int next = std::clamp(at + step, 0, n - 1);
    ListHits->setCurrentItem(ListHits->topLevelItem(next));
}

void QuickPopup::UseSelected(Use use)
{
    const qint64 rec = SelectedRec();
    Record r;
    if (rec < 1 || !search_->Read(rec, r))
        return;
    // The title only for Shift+Enter, otherwise the note; CRLF becomes LF either way.
    QString text = use == Use::PasteTitle ? r.title : r.note;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Copy and Alt+Enter skip placeholders; Copy delivers without pasting.
    if (use != Use::Paste) {
        Deliver(text, use != Use::Copy);
        return;
    }
    const QList<Placeholders::Placeholder> names = Placeholders::Find(text);
    // Any placeholder that is not built in opens the form; the note waits in formNote_ until it is
    // filled.
    if (std::any_of(names.cbegin(), names.cend(), [](const auto &p) { return !p.builtIn; })) {
        formNote_ = text;
        ShowForm(r);
        return;
    }
    if (!names.isEmpty()) {
        // Only built-ins: nothing to ask.
        const Placeholders::Context context{QGuiApplication::clipboard()->text(), QDate::currentDate()};
        text = Placeholders::Fill(text, {}, context).text;
    }
    Deliver(text, true);
}

void QuickPopup::ShowForm(const Record &r)
{
    auto *scroll = FormFill->findChild<QScrollArea *>();
    auto *fields = new QWidget;
    auto *form = new QFormLayout(fields);
    // FillFields and fillCompositions_ are rebuilt together and matched by index in PasteFilled
    // and on Tab.
    FillFields.clear();
    fillCompositions_.clear();
    // One row for each placeholder that is not built in, in the order Find returns them.
    for (const Placeholders::Placeholder &p : Placeholders::Find(formNote_)) {
        if (p.builtIn)
            continue;
        auto *edit = new QLineEdit(fields);
        edit->setObjectName(QStringLiteral("Fill_") + p.name);
        edit->setAccessibleName(p.name);
        edit->setFont(Fonts::Ui(10));
        edit->setText(p.defaultValue);
        // Lets eventFilter take Enter, Esc and Tab in each field.
        edit->installEventFilter(this);
        auto *label = new QLabel(p.name, fields);
        label->setBuddy(edit);
        form->addRow(label, edit);
        FillFields << edit;
        fillCompositions_ << new Composition(edit);
    }
    scroll->setWidget(fields); // the earlier form's fields go with it
    formHead_->setText(QStringLiteral("「%1」의 자리 표시자를 채웁니다. Enter: 채워서 붙여 넣기, Tab: 다음 칸, Esc: "
                                      "목록으로, Alt+Enter: 그대로 붙여 넣기")
                           .arg(r.title));
    pages_->setCurrentWidget(FormFill);
    // The word field is disabled while the form shows, so the search text cannot change underneath
    // it.
    EditWord->setEnabled(false);
    // Non-empty here: ShowForm is reached only when UseSelected found a placeholder that is not
    // built in, in the same text.
    FillFields.first()->selectAll();
    FillFields.first()->setFocus(Qt::TabFocusReason);
}

void QuickPopup::HideForm()
{
    // Nothing to do when the list is already showing; Summon and hideEvent both call this.
    if (!FormShown())
        return;
    pages_->setCurrentWidget(listPage_);
    EditWord->setEnabled(true);
    EditWord->setFocus(Qt::OtherFocusReason);
}

void QuickPopup::PasteFilled()
{
    QHash<QString, QString> values;
    for (int i = 0; i < FillFields.size(); ++i) {
        // A syllable still being composed belongs to the value.
        fillCompositions_[i]->Finish();
        // Keyed by the accessible name, which ShowForm set to the placeholder's name.
        values.insert(FillFields[i]->accessibleName(), FillFields[i]->text());
    }
    const Placeholders::Context context{QGuiApplication::clipboard()->text(), QDate::currentDate()};
    const Placeholders::Filled filled = Placeholders::Fill(formNote_, values, context);
    // With a value missing, the popup and the form stay and the status line names what is missing.
    if (!filled.Ok()) {
        SetStatus(Placeholders::MissingMessage(filled.missing));
        return;
    }
    Deliver(filled.text, true);
}

void QuickPopup::Deliver(const QString &text, bool paste)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    PasteInto *way = PasteWay();
    // Pasting needs both the caller's wish and the stored setting; otherwise the text is only
    // copied.
    const bool pastes = paste && Main_CMain.LoadQuickEnterPastes();
    clipboard->setText(text);
    // Terminals that paste the primary selection find the text there too.
    if (pastes && way->HasTarget() && way->Target().terminal && clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
    // With no way to paste, the hint is given once for this popup, which stays showing; later
    // deliveries go on to hide.
    if (pastes && way->Kind() == PasteInto::Way::None && !copyOnlySaid_) {
        // Said once, with the popup still showing; the next Enter or Esc
        // hides it.
        copyOnlySaid_ = true;
        SetStatus(QStringLiteral("내용을 클립보드에 복사했습니다. 이 데스크톱에서는 원래 창에 바로 붙여 넣을 수 "
                                 "없으니, 그 창에서 Ctrl+V(터미널은 Ctrl+Shift+V)로 붙여 넣으세요."));
        return;
    }
    // Other ways hide first, so the target window can get the focus before the paste.
    if (way->Kind() != PasteInto::Way::VirtualKeyboard && way->Kind() != PasteInto::Way::Portal) {
        hide();
        if (pastes && way->HasTarget())
            way->Paste();
        return;
    }
    // On Wayland the compositor takes the selection from the window that
    // has the focus: the popup stays a moment longer, so the request is
    // handled before it goes.
    QTimer::singleShot(WaylandSelectionMs, this, [this, pastes, way]() {
        hide();
        if (pastes && way->HasTarget())
            way->Paste();
    });
}

bool QuickPopup::eventFilter(QObject *watched, QEvent *event)
{
    // Another top-level window of the program becoming active cancels the search; if the popup is
    // still active on the next turn of the event loop and the search was not finished, it starts
    // again.
    if (event->type() == QEvent::WindowActivate && watched != this && isVisible() && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->isWindow()) {
        // A save there never meets this reader's lock.
        search_->Cancel();
        QTimer::singleShot(0, this, [this]() {
            if (isVisible() && isActiveWindow() && !done_)
                StartSearch();
        });
        // False lets that window receive its activation as usual.
        return false;
    }
    if (watched == EditWord && event->type() == QEvent::InputMethod) {
        // Each change of the composing text restarts the typing timer, so a search covers the
        // syllable in progress.
        preedit_ = static_cast<QInputMethodEvent *>(event)->preeditString();
        typingPause_->start();
    } else if (watched == EditWord && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        switch (k->key()) {
        // Returning true keeps these keys from the field; PageUp and PageDown move ten rows.
        case Qt::Key_Up: MoveSelection(-1); return true;
        case Qt::Key_Down: MoveSelection(1); return true;
        case Qt::Key_PageUp: MoveSelection(-10); return true;
        case Qt::Key_PageDown: MoveSelection(10); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Ctrl is checked first, so Ctrl+Shift+Enter opens the record rather than pasting its
            // title.
            if (k->modifiers() & Qt::ControlModifier) {
                const qint64 rec = SelectedRec();
                if (rec > 0) {
                    hide();
                    emit OpenRequested(rec);
                }
            } else if (k->modifiers() & Qt::AltModifier) {
                UseSelected(Use::PasteAsStored);
            } else {
                UseSelected(k->modifiers() & Qt::ShiftModifier ? Use::PasteTitle : Use::Paste);
            }
            return true;
        default:
            // With a selection in the field, Ctrl+C falls through and copies that selection as
            // usual.
            if (k->matches(QKeySequence::Copy) && !EditWord->hasSelectedText()) {
                UseSelected(Use::Copy);
                return true;
            }
            break;
        }
    } else if (event->type() == QEvent::KeyPress && FillFields.contains(qobject_cast<QLineEdit *>(watched))) {
        auto *k = static_cast<QKeyEvent *>(event);
        const int at = int(FillFields.indexOf(qobject_cast<QLineEdit *>(watched)));
        const int n = int(FillFields.size());
        switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Alt+Enter pastes the note with its placeholders as stored.
            if (k->modifiers() & Qt::AltModifier)
                Deliver(formNote_, true);
            else
                PasteFilled();
            return true;
        case Qt::Key_Escape: HideForm(); return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: {
            // Round the fields only: the rest of the popup waits behind.
            fillCompositions_[at]->Finish();
            // Tab moves forward; Shift+Tab or Backtab moves back, wrapping: 3 fields, at 0
            // backward gives (0 - 1 + 3) % 3 = 2.
            const int step = k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier) ? 1 : -1;
            QLineEdit *next = FillFields[(at + step + n) % n];
            next->setFocus(Qt::TabFocusReason);
            next->selectAll();
            return true;
        }
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuickPopup::keyPressEvent(QKeyEvent *event)
{
    // In the form, the fill fields' filter consumes Esc first, so it returns to the list instead
    // of hiding.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickPopup::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only activation changes while the popup is visible matter.
    if (event->type() != QEvent::ActivationChange || !isVisible())
        return;
    if (isActiveWindow()) {
        // active_ marks that the popup has had the focus; a loss of focus before that never hides
        // it.
        active_ = true;
    } else if (active_) {
        // A click elsewhere hides it, as a popup does. The search stops at
        // once, before the other window handles that click: a save there
        // never meets this reader's lock.
        search_->Cancel();
        // The showing count taken now detects a new summon before the deferred check runs.
        QTimer::singleShot(0, this, [this, showing = showings_]() {
            if (showing != showings_ || !isVisible())
                return; // hidden meanwhile, or summoned anew
            if (!isActiveWindow())
                hide();
            else if (!done_)
                StartSearch(); // the focus only passed through: search on
        });
    }
}

void QuickPopup::hideEvent(QHideEvent *event)
{
    // Back to the list, so the next showing never opens on an old form.
    HideForm();
    // Nothing of the popup holds the file while it is hidden.
    typingPause_->stop();
    search_->Cancel();
    // Includes any composing syllable, since Word() adds it before preedit_ is cleared.
    lastWord_ = Word();
    preedit_.clear();
    // The next showing must gain the focus again before a loss of focus can hide it.
    active_ = false;
    QWidget::hideEvent(event);
}
