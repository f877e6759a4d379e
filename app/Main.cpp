#include "app/Main.h"
#include "widgets/ByteLimitEdit.h"
#include "store/EditorRules.h"
#include "widgets/Highlighters.h"
#include "widgets/Resources.h"
#include <Qsci/qscilexercpp.h>
#include "widgets/Messages.h"
#include "widgets/NoteEditor.h"
#include "app/Help.h"
#include "app/ImportDialog.h"
#include "app/Option.h"
#include "app/Session.h"
#include "importers/ClipCapture.h"
#include "platform/DesktopOpen.h"
#include "settings/Cmain.h"
#include "settings/G.h"
#include "store/ListQuery.h"
#include "store/RecordRules.h"
#include "store/RecordStore.h"
#include "store/SearchIndexBuilder.h"
#include "app/DbMessages.h"
#include "store/Statements.h"
#include "widgets/RecordGrid.h"
#include "store/TextRules.h"
#include "store/Vocabulary.h"
#include "store/UserText.h"
#include "sync/Background.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <exception>

namespace {

// How long the first-activation steps wait for an activation after the
// window's first show.
constexpr int FirstActivationWaitMs = 1000;

} // namespace

QString TFormMain::Caption()
{
    return QStringLiteral("스크리벨 (개발정보 DB 구축) - Ver1.0 prerelease");
}

TFormMain::TFormMain(Session *session, QWidget *parent) : QMainWindow(parent), session_(session)
{
    if (!session_) {
        ownSession_ = std::make_unique<Session>();
        session_ = ownSession_.get();
    }
    session_->Open();
    bStartedElsewhere = session_->StartedElsewhere();
    tray_ = session_->Tray();
    InitResources();
    BuildLayout();
    highlighters_ = std::make_unique<Highlighters>(this);
    SynEdit->SetHighlighter(highlighters_->For(Highlighter::Cpp));
    SynEdit->setTabWidth(4);
    WireHandlers();
    try {
        FormCreate();
    } catch (const std::exception &e) {
        Msg::Error(this, QString::fromUtf8(e.what()));
    } catch (...) {
        Msg::Error(this, QString());
    }
}

TFormMain::~TFormMain()
{
    tray_->HideIcon();
    DBGrid1->SetList(nullptr);
}

void TFormMain::WireHandlers()
{
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    connect(N3, &QAction::triggered, this, &TFormMain::N3Click);
    connect(N5, &QAction::triggered, this, &TFormMain::N5Click);
    connect(tray_, &TrayResidence::ShowRequested, this, &TFormMain::ShowMainForm);

    connect(BSearch, &QPushButton::clicked, this, &TFormMain::BSearchClick);
    connect(CBoxLang, &QComboBox::activated, this, &TFormMain::CBoxLangChange);
    connect(CBoxPlatform, &QComboBox::activated, this, &TFormMain::CBoxPlatformChange);

    connect(DBGrid1, &RecordGrid::clicked, this, [this](const QModelIndex &) { DBGrid1CellClick(); });
    connect(DBGrid1, &RecordGrid::KeyReleased, this, &TFormMain::DBGrid1KeyUp);
    connect(DBGrid1, &RecordGrid::PathDropped, this, &TFormMain::DBGrid1DragDrop);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->exec(DBGrid1->viewport()->mapToGlobal(pos)); });
    connect(N1, &QAction::triggered, this, &TFormMain::N1Click);

    connect(BNew, &QPushButton::clicked, this, &TFormMain::BNewClick);
    connect(BOk, &QPushButton::clicked, this, &TFormMain::BOkClick);
    connect(BCancel, &QPushButton::clicked, this, &TFormMain::BCancelClick);
    connect(BFirstLineToTitle, &QPushButton::clicked, this, &TFormMain::BFirstLineToTitleClick);
    connect(BGo, &QPushButton::clicked, this, &TFormMain::BGoClick);
    connect(CBSyntax, &QCheckBox::clicked, this, &TFormMain::CBSyntaxClick);
    for (QRadioButton *rb : RBLang) {
        connect(rb, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                RBLang1Click();
        });
    }
    connect(BOption, &QPushButton::clicked, this, &TFormMain::BOptionClick);
    connect(dxButton4, &QPushButton::clicked, this, &TFormMain::dxButton4Click);
}

// ---------------------------------------------------------------------------
// Start-up and tray residence

void TFormMain::FormCreate()
{
    // 1. settings
    Main_CMain.LoadSettings();

    // 2. the tray icon
    tray_->ShowIcon();

    // 3. the connection and the two datasets (the session's store)
    store_ = session_->Store();
    DBGrid1->SetList(store_->ListModel());
    connect(store_->ListModel(), &RecordListModel::LoadingFinished, this, &TFormMain::ListLoadFinished);

    // 4. the first list
    RunListQuery();

    // 5, 6. the filter lists, at their "no filter" entries
    {
        const QSignalBlocker a(CBoxLang), b(CBoxPlatform);
        CBoxLang->clear();
        CBoxLang->addItems(Vocabulary::LangLabels());
        CBoxLang->setCurrentIndex(0);
        CBoxPlatform->clear();
        CBoxPlatform->addItems(Vocabulary::PlatformLabels());
        CBoxPlatform->setCurrentIndex(0);
    }

    // 7. the search page in front
    PageControl1->setCurrentIndex(0);

    // 8. an empty editor
    SynEdit->clear();
    MarkEditorSaved();

    // 9.
    bFirstActivate = true;
}

void TFormMain::FormActivate()
{
    if (!bFirstActivate)
        return;
    EditSearch->setFocus(Qt::ActiveWindowFocusReason);
    LoadCurrentRecord();
    bTrayTimerArmed = true;
    bFirstActivate = false;
}

void TFormMain::Timer1Timer()
{
    if (!bTrayTimerArmed)
        return;
    bTrayTimerArmed = false;
    if (!bStartedElsewhere)
        return;
    if (!tray_->MayHide())
        return;
    HideMainForm();
    tray_->ShowStartUpBalloon();
}

bool TFormMain::FormCloseQuery()
{
    if (G_STRUCT.bExit || tray_->CloseEndsProgram())
        return true;
    HideMainForm();
    return false;
}

void TFormMain::N3Click()
{
    ShowMainForm();
}

void TFormMain::N5Click()
{
    G_STRUCT.bExit = true;
    close();
}

void TFormMain::ShowMainForm()
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    raise();
    activateWindow();
}

void TFormMain::HideMainForm()
{
    hide();
}

bool TFormMain::ShowRecord(qint64 rec)
{
    Record r;
    if (!store_ || rec < 1 || !store_->ReadRecord(rec, r))
        return false;
    ShowMainForm();
    CommitPendingInput();
    LoadedRecord = r;
    ShowLoadedRecord();
    SetModifyMode();
    return true;
}

void TFormMain::ShowFromElsewhere(const QString &token)
{
    if (!token.isEmpty()) {
        // Qt's Wayland window hands this token to the compositor when it
        // asks for the focus.
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    }
    ShowMainForm();
}

bool TFormMain::ShowCapture(const ClipCapture::Draft &draft, const QString &token)
{
    ShowFromElsewhere(token);
    CommitPendingInput();
    if (HasUnsavedChanges() &&
        !Msg::Question(this, UserText::Msg("저장하지 않은 내용이 있습니다. 버리고 새 내용을 넣을까요?")))
        return false;
    StartNewRecord();
    if (!draft.lang.isEmpty())
        SelectCategoryRadios(draft.lang, SelectedPlatform());
    EditTitle->setText(draft.title);
    EditURL->setText(draft.url);
    SynEdit->SetNoteText(draft.note);
    return true;
}

Record TFormMain::EditorContents() const
{
    Record r;
    r.lang = SelectedLang();
    r.platform = SelectedPlatform();
    r.title = EditTitle->text();
    r.summary = EditSummary->text();
    r.URL = EditURL->text();
    r.note = SynEdit->NoteText();
    return r;
}

void TFormMain::MarkEditorSaved()
{
    editorMark_ = EditorContents();
}

bool TFormMain::HasUnsavedChanges() const
{
    const Record now = EditorContents();
    return now.lang != editorMark_.lang || now.platform != editorMark_.platform || now.title != editorMark_.title ||
        now.summary != editorMark_.summary || now.URL != editorMark_.URL || now.note != editorMark_.note;
}

void TFormMain::ShowNotice(const QString &text)
{
    if (TrayAvailable())
        tray_->ShowWarningBalloon(text);
    else
        Msg::Warning(this, text);
}

bool TFormMain::event(QEvent *e)
{
    if (e->type() == QEvent::Show && !firstShowSeen_) {
        firstShowSeen_ = true;
        // A compositor that prevents focus stealing may show the window
        // without ever activating it: the first-activation steps then run
        // about a second after the first show.
        QTimer::singleShot(FirstActivationWaitMs, this, &TFormMain::FormActivate);
        // On Wayland only an activation token (XDG_ACTIVATION_TOKEN, passed
        // by a launcher and used by Qt) lets the new window be activated.
        if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            QTimer::singleShot(0, this, [this]() { activateWindow(); });
    }
    if (e->type() == QEvent::Paint && !firstPaintSeen_) {
        firstPaintSeen_ = true;
        // After the frame has gone out.
        QTimer::singleShot(0, this, &TFormMain::FirstPainted);
    }
    if (e->type() == QEvent::WindowActivate) {
        const bool r = QMainWindow::event(e);
        FormActivate();
        return r;
    }
    return QMainWindow::event(e);
}

void TFormMain::closeEvent(QCloseEvent *e)
{
    if (FormCloseQuery()) {
        e->accept();
        if (store_)
            store_->CancelListLoad();
        tray_->HideIcon();
        emit ProgramEnded();
    } else {
        e->ignore();
    }
}

void TFormMain::changeEvent(QEvent *e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && isMinimized() && tray_->MayHide()) {
        // Minimising hides the window into the tray.
        QTimer::singleShot(0, this, [this]() {
            // ShowMainForm brings it back in its normal state.
            if (isMinimized())
                HideMainForm();
        });
    }
}

// ---------------------------------------------------------------------------
// The list query

ListQueryState TFormMain::ListState() const
{
    ListQueryState s;
    s.word = EditSearch->text();
    s.title = CBTitle->isChecked();
    s.summary = CBSummary->isChecked();
    s.note = CBNote->isChecked();
    s.url = CBURL->isChecked();
    s.langIndex = CBoxLang->currentIndex();
    s.platformIndex = CBoxPlatform->currentIndex();
    s.newestFirst = CBOrderBy1->isChecked();
    return s;
}

void TFormMain::ListLoadFinished(bool complete)
{
    if (listReturnRec_ > 0)
        SelectListRec(std::exchange(listReturnRec_, 0));
    if (!complete)
        Msg::Plain(this, UserText::Msg(listFailure_ ? listFailure_ : DbMessages::ListQueryFailed));
}

// The first build runs on a thread of its own, which reports its progress;
// searches read the whole file until the index is complete. It starts with
// the first search for a word the index can narrow, not at start-up: a
// collection nobody searches is not read in the background, where another
// program's write could meet its read lock. Each later search wakes it, so
// a change by another program is caught up then.
void TFormMain::StartSearchIndex(const QString &word)
{
    if (SearchIndexBuilder *running = session_->Index()) {
        running->Wake();
        return;
    }
    if (!store_->ListOpen() || store_->AbsolutePath().isEmpty())
        return;
    if (TextRules::Trim(word).size() < 2)
        return;
    connect(session_->StartIndex(), &SearchIndexBuilder::ProgressChanged, this, &TFormMain::ShowIndexProgress);
}

void TFormMain::ShowIndexProgress(bool building, int percent)
{
    if (building) {
        IndexProgress->setText(UserText::Msg("검색 색인 %1%").arg(percent));
        IndexProgress->setAccessibleDescription(UserText::Msg("검색 색인을 만드는 중입니다: %1%").arg(percent));
    }
    IndexProgress->setVisible(building);
}

void TFormMain::RunListQuery()
{
    StartSearchIndex(EditSearch->text());
    listFailure_ = DbMessages::ListQueryFailed;
    if (!store_->RunSearch(ListState())) {
        Msg::Plain(this, UserText::Msg(DbMessages::ListQueryFailed));
        return;
    }
    DBGrid1->ShowNewList();
}

void TFormMain::ReopenList()
{
    listFailure_ = DbMessages::ReopenFailed;
    if (!store_->ReopenList()) {
        Msg::Plain(this, UserText::Msg(DbMessages::ReopenFailed));
        return;
    }
    DBGrid1->ShowNewList();
}

void TFormMain::BSearchClick()
{
    if (!CBTitle->isChecked() && !CBSummary->isChecked() && !CBNote->isChecked() && !CBURL->isChecked()) {
        Msg::Warning(this, UserText::Msg("검색 대상인 제목,요약,내용,출처/URL 중 최소 하나는 선택해야 합니다."));
        return;
    }
    RunListQuery();
}

void TFormMain::CBoxLangChange(int)
{
    RunListQuery();
}

void TFormMain::CBoxPlatformChange(int)
{
    RunListQuery();
}

// ---------------------------------------------------------------------------
// The record list grid

void TFormMain::DBGrid1CellClick()
{
    LoadCurrentRecord();
}

void TFormMain::DBGrid1KeyUp(int key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Up || key == Qt::Key_Down)
        LoadCurrentRecord();
}

void TFormMain::N1Click()
{
    if (!store_ || !store_->ListOpen())
        return;
    const int row = DBGrid1->CurrentRow();
    const qint64 rec = store_->ListRec(row);
    if (rec < 1)
        return;
    const QString title = TextRules::Trim(store_->ListText(row, ListColumn::Title));
    const QString question =
        QStringLiteral("[%1]\n\n").arg(title) + UserText::Msg("이 항목을 정말로 삭제하시겠습니까?");
    if (!Msg::Question(this, question))
        return;
    if (!store_->DeleteRecord(rec)) {
        Msg::Plain(this, UserText::Msg(DbMessages::DeleteFailed));
        return;
    }
    Changed();
    ReopenList();
}

// ---------------------------------------------------------------------------
// The record editor

void TFormMain::CommitPendingInput()
{
    SynEdit->CommitPreedit();
    EditTitle->CommitPreedit();
    EditSummary->CommitPreedit();
    EditURL->CommitPreedit();
}

void TFormMain::BNewClick()
{
    StartNewRecord();
}

void TFormMain::StartNewRecord()
{
    CommitPendingInput();
    bNewRecord = true;
    BOk->setText(QStringLiteral("등록"));
    EditTitle->clear();
    EditSummary->clear();
    EditURL->clear();
    LRegDay->setText(Main_CMain.GetNowText());
    SelectCategoryRadios(Vocabulary::LangValue(G_STRUCT.iLang), Vocabulary::PlatformValue(G_STRUCT.iPlatform));
    SynEdit->clear();
    MarkEditorSaved();
    SynEdit->setFocus(Qt::OtherFocusReason);
}

void TFormMain::LoadCurrentRecord()
{
    if (!store_ || !store_->ListOpen())
        return;
    const int row = DBGrid1->CurrentRow();
    if (row < 0)
        return;
    const qint64 n = store_->ListRec(row);
    if (n < 1)
        return;
    CommitPendingInput();
    Record r;
    if (!store_->ReadRecord(n, r)) {
        Msg::Plain(this, UserText::Msg(DbMessages::ReadFailed));
        return;
    }
    LoadedRecord = r;
    ShowLoadedRecord();
    SetModifyMode();
}

void TFormMain::ShowLoadedRecord()
{
    arrivedRec_ = 0;
    if (Sync::Background *rounds = session_->SyncRounds())
        rounds->SetOpenRecord(LoadedRecord.rec);
    SelectCategoryRadios(LoadedRecord.lang, LoadedRecord.platform);
    EditTitle->setText(LoadedRecord.title);
    EditSummary->setText(LoadedRecord.summary);
    EditURL->setText(LoadedRecord.URL);
    SynEdit->SetNoteText(LoadedRecord.note);
    LRegDay->setText(LoadedRecord.regday);
    LRec->setText(QString::number(LoadedRecord.rec));
    MarkEditorSaved();
}

void TFormMain::SetModifyMode()
{
    bNewRecord = false;
    BOk->setText(QStringLiteral("수정"));
}

bool TFormMain::ValidateRecord()
{
    const RecordRules::Problem p =
        RecordRules::Check(TextRules::Trim(EditTitle->text()), SynEdit->NoteText(),
                           TextRules::Trim(EditSummary->text()), TextRules::Trim(EditURL->text()));
    QWidget *const focus[] = {nullptr, EditTitle, SynEdit, EditSummary, EditURL};
    if (p.field == RecordRules::Field::None)
        return true;
    focus[int(p.field)]->setFocus(Qt::OtherFocusReason);
    Msg::Warning(this, UserText::Msg(p.message));
    return false;
}

void TFormMain::BOkClick()
{
    CommitPendingInput();
    if (!ValidateRecord())
        return;
    Record r;
    r.lang = SelectedLang();
    r.platform = SelectedPlatform();
    r.title = TextRules::Trim(EditTitle->text());
    r.summary = TextRules::Trim(EditSummary->text());
    r.URL = TextRules::Trim(EditURL->text());
    r.note = SynEdit->NoteText();
    if (bNewRecord) {
        InsertNewRecord(r);
        return;
    }
    bool matched = true;
    if (!store_->UpdateRecord(LoadedRecord.rec, r, &matched)) {
        Msg::Plain(this, UserText::Msg(DbMessages::UpdateFailed));
        return;
    }
    if (!matched) {
        // The record was deleted after it was loaded (by another program or
        // from the grid): an update would drop the edit without a word. The
        // user may keep it as a new record; otherwise the editor stays as is.
        if (Msg::Question(this, UserText::Msg("이 레코드는 이미 삭제되었습니다. 새 레코드로 등록하시겠습니까?")))
            InsertNewRecord(r);
        return;
    }
    // The version a round brought meanwhile stays, as a round keeps the
    // other side of a conflict.
    if (arrivedRec_ == LoadedRecord.rec) {
        const Record copy = Sync::ConflictCopy(LoadedRecord, arrivedOrigin_);
        arrivedRec_ = 0;
        if (!store_->InsertRecord(copy))
            Msg::Plain(this, UserText::Msg(DbMessages::InsertFailed));
    }
    MarkEditorSaved();
    Changed();
    ReopenList();
}

void TFormMain::Changed()
{
    if (Sync::Background *rounds = session_->SyncRounds())
        rounds->Saved();
}

void TFormMain::SelectListRec(qint64 rec)
{
    const int rows = store_->ListModel()->rowCount();
    for (int row = 0; row < rows; ++row) {
        if (store_->ListRec(row) == rec) {
            DBGrid1->setCurrentIndex(store_->ListModel()->index(row, 0));
            return;
        }
    }
    // Not read yet: once the load has finished.
    if (store_->ListLoading())
        listReturnRec_ = rec;
}

void TFormMain::SyncRoundFinished(const Sync::Outcome &outcome, qint64 openRec, const QString &openOrigin)
{
    if (outcome.changedRecs.isEmpty() || !store_ || !store_->ListOpen())
        return;
    const int row = DBGrid1->CurrentRow();
    const qint64 current = row >= 0 ? store_->ListRec(row) : 0;
    ReopenList();
    if (current > 0)
        SelectListRec(current);
    if (bNewRecord || !outcome.changedRecs.contains(LoadedRecord.rec))
        return;
    Record r;
    bool found = false;
    // A record deleted on the other computer: the question at 수정 decides.
    if (!store_->ReadRecord(LoadedRecord.rec, r, &found) || !found)
        return;
    if (!HasUnsavedChanges()) {
        LoadedRecord = r;
        ShowLoadedRecord();
        return;
    }
    // The user's text stays; 취소 shows the version that arrived.
    LoadedRecord = r;
    arrivedRec_ = r.rec;
    arrivedOrigin_ = openRec == r.rec ? openOrigin : QString();
}

void TFormMain::InsertNewRecord(Record r)
{
    r.regday = Main_CMain.GetNowText();
    if (!store_->InsertRecord(r)) {
        Msg::Plain(this, UserText::Msg(DbMessages::InsertFailed));
        return;
    }
    MarkEditorSaved();
    Changed();
    ReopenList();
    LoadCurrentRecord();
}

void TFormMain::BCancelClick()
{
    CommitPendingInput();
    ShowLoadedRecord();
}

namespace {

// The row of the selected radio of a group (radios 1..n in order).
template <size_t N> int selectedRow(QRadioButton *const (&radios)[N])
{
    std::vector<bool> checked;
    for (QRadioButton *rb : radios)
        checked.push_back(rb->isChecked());
    return Vocabulary::SelectedRadioRow(checked);
}

// Selects the radio named prefix + row, when the row has one.
void selectRadio(QWidget *window, const char *prefix, int row)
{
    if (row < 1)
        return;
    if (auto *rb = window->findChild<QRadioButton *>(QString::fromLatin1(prefix) + QString::number(row)))
        rb->setChecked(true);
}

} // namespace

QString TFormMain::SelectedLang() const
{
    return Vocabulary::LangValue(selectedRow(RBLang));
}

QString TFormMain::SelectedPlatform() const
{
    return Vocabulary::PlatformValue(selectedRow(RBPlatform));
}

void TFormMain::SelectCategoryRadios(const QString &lang, const QString &platform)
{
    selectRadio(this, "RBLang", Vocabulary::LangRadioForValue(lang));
    selectRadio(this, "RBPlatform", Vocabulary::PlatformRadioForValue(platform));
}

// ---------------------------------------------------------------------------
// Editor aids

void TFormMain::BFirstLineToTitleClick()
{
    SynEdit->CommitPreedit();
    const QString t = EditorRules::FirstLineTitle(SynEdit->Lines());
    if (t.isEmpty()) {
        Msg::Notice(this, UserText::Msg("제목으로 쓰기에는 적당하지 않습니다. 수동으로 제목을 설정하세요."));
        return;
    }
    EditTitle->setText(t);
}

void TFormMain::BGoClick()
{
    EditURL->CommitPreedit();
    const QString u = TextRules::Trim(EditURL->text());
    if (u.isEmpty()) {
        Msg::Warning(this, UserText::Msg("출처/URL 내용이 없어 Go 할 곳이 없습니다."));
        return;
    }
    if (!u.contains(u'.')) {
        Msg::Warning(this, UserText::Msg("URL 형태가 아니면 Go 할 수 없습니다."));
        return;
    }
    DesktopOpen::Open(u);
}

void TFormMain::ApplySyntaxHighlight()
{
    if (CBSyntax->isChecked()) {
        const auto choice = Vocabulary::HighlighterForLang(SelectedLang());
        SynEdit->SetHighlighter(highlighters_->For(choice.kind));
        SynEdit->setTabWidth(choice.tabWidth);
    } else {
        SynEdit->SetHighlighter(nullptr);
    }
}

void TFormMain::CBSyntaxClick()
{
    ApplySyntaxHighlight();
}

void TFormMain::RBLang1Click()
{
    ApplySyntaxHighlight();
}

// ---------------------------------------------------------------------------
// Auxiliary windows

void TFormMain::DBGrid1DragDrop(const QString &path)
{
    if (ShowImportDialog(this, path, store_->AbsolutePath()) > 0) {
        Changed();
        ReopenList();
    }
}

void TFormMain::BOptionClick()
{
    // Sync set up from the dialog may have brought records in.
    if (ShowOptionDialog(session_, this))
        ReopenList();
}

void TFormMain::dxButton4Click()
{
    ShowHelpWindow(this);
}
