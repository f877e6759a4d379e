#pragma once
// The main window: the record list with its search on the left, the record
// editor on the right, and the program's residence in the tray.
//
// Errors, as in every window: a failed store operation is shown as its
// numbered message (app/DbMessages.h) at the moment it happens, and a failed
// settings write is caught and shown through widgets/Messages; no exception
// leaves a handler (app/Application.h).
#include "store/Record.h"
#include "sync/Round.h"
#include "store/Vocabulary.h"

#include "app/TrayResidence.h"
#include "widgets/RecordGrid.h"

#include <QMainWindow>
#include <memory>

namespace ClipCapture {
struct Draft;
}
class ByteLimitEdit;
class NoteEditor;
class RecordStore;
class Session;
struct Highlighters;
struct ListQueryState;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QFrame;
class QAction;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // The window over the run's session; without one it makes its own
    // (as a start from the working folder would).
    explicit TFormMain(Session *session = nullptr, QWidget *parent = nullptr);
    ~TFormMain() override;

    // The window caption.
    static QString Caption();

    // --- set-up and tray (application shell) ---
    void FormActivate();
    void Timer1Timer();
    bool FormCloseQuery();
    void N3Click();
    void N5Click();
    void ShowMainForm();
    void HideMainForm();
    // Shows the window with the record rec loaded in the editor, as a click
    // on its row loads it; the list keeps its search. False (and nothing
    // changed) when it cannot be read; the caller knows that rec exists.
    bool ShowRecord(qint64 rec);
    // Shows the window when another program asked for it; token is the
    // desktop's activation token (Wayland), empty when none.
    void ShowFromElsewhere(const QString &token);
    // Shows the window with the draft in the editor in new mode, unsaved.
    // Unsaved changes in the editor are replaced only when the user agrees;
    // false when they stay.
    bool ShowCapture(const ClipCapture::Draft &draft, const QString &token);
    // Whether the editor holds changes no save or load has seen.
    bool HasUnsavedChanges() const;
    // A notice from the background: the tray's balloon, or a box without a tray.
    void ShowNotice(const QString &text);
    // The search index, built and kept up in the background from the first
    // search (here or in the quick search) for a word it can narrow.
    void StartSearchIndex(const QString &word);
    // A sync round in the background has ended: the list shows what it
    // brought (the same search, on the same record where it still is); the
    // record in the editor shows its new version, or, with unsaved edits,
    // keeps them and 수정 keeps the version that arrived as a conflict
    // record. OPEN_ORIGIN says where that version came from.
    void SyncRoundFinished(const Sync::Outcome &outcome, qint64 openRec, const QString &openOrigin);

    // --- list query ---
    void BSearchClick();
    void CBoxLangChange(int index);
    void CBoxPlatformChange(int index);

    // --- record list grid ---
    void DBGrid1CellClick();
    void DBGrid1KeyUp(int key, Qt::KeyboardModifiers shift);
    void N1Click();
    // A file or folder dropped on the list opens the import dialog.
    void DBGrid1DragDrop(const QString &path);

    // --- record editor ---
    void BNewClick();
    void LoadCurrentRecord();
    void BOkClick();
    void BCancelClick();
    QString SelectedLang() const;
    QString SelectedPlatform() const;

    // --- editor aids ---
    void BFirstLineToTitleClick();
    void BGoClick();
    void CBSyntaxClick();
    void RBLang1Click();

    // --- auxiliary windows ---
    void BOptionClick();
    void dxButton4Click();

    // State that tests and the shell look at.
    bool StartedElsewhere() const { return bStartedElsewhere; }
    bool FirstActivatePending() const { return bFirstActivate; }
    bool TrayTimerArmed() const { return bTrayTimerArmed; }
    bool NewRecordMode() const { return bNewRecord; }
    const Record &Loaded() const { return LoadedRecord; }
    RecordStore *Store() const { return store_; }
    Session *RunSession() const { return session_; }
    QSystemTrayIcon *TrayIcon() const { return tray_->Icon(); }
    const TrayResidence::Balloon &LastBalloon() const { return tray_->LastBalloon(); }

    // Whether the desktop offers a notification area. Tests may decide.
    static bool TrayAvailable() { return TrayResidence::Available(); }
    static void SetTrayAvailableOverride(int available) { TrayResidence::SetAvailableOverride(available); }

signals:
    // The window has closed for good: the program ends.
    void ProgramEnded();
    // The window's first paint has gone through: what the first screen does
    // not need may be made now.
    void FirstPainted();

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void BuildLayout();
    QWidget *BuildTopBand();
    QWidget *BuildLeftPane();
    QWidget *BuildRightPane();
    void BuildStatusBar();
    void WireHandlers();
    void FormCreate();

    // list query
    ListQueryState ListState() const;
    void RunListQuery();
    void ReopenList();
    void ListLoadFinished(bool complete);
    void ShowIndexProgress(bool building, int percent);

    // record editor
    void CommitPendingInput();
    void StartNewRecord();
    void ShowLoadedRecord();
    void SetModifyMode();
    bool ValidateRecord();
    void InsertNewRecord(Record r);
    void SelectCategoryRadios(const QString &lang, const QString &platform);
    void ApplySyntaxHighlight();
    // The editor's fields as they stand, and the mark of the last load,
    // new record or save that unsaved changes are measured against.
    Record EditorContents() const;
    void MarkEditorSaved();

    // flags of the window
    bool bStartedElsewhere = false;
    bool bFirstActivate = false;
    bool bTrayTimerArmed = false;
    bool firstShowSeen_ = false;
    bool firstPaintSeen_ = false;
    // The message of the list operation whose load is still under way.
    const char *listFailure_ = nullptr;

    // record editor state
    bool bNewRecord = true;
    Record LoadedRecord;
    Record editorMark_;
    // A version of the loaded record that a round brought while the editor
    // held unsaved edits, and where it came from.
    qint64 arrivedRec_ = 0;
    QString arrivedOrigin_;
    // The record the list returns to once its reload has come that far.
    qint64 listReturnRec_ = 0;
    void SelectListRec(qint64 rec);
    // A change of the collection that the next sync round should send.
    void Changed();

    // The session of a window made without one.
    std::unique_ptr<Session> ownSession_;
    Session *session_;
    RecordStore *store_ = nullptr;
    TrayResidence *tray_ = nullptr;
    std::unique_ptr<Highlighters> highlighters_;

public:
    // Controls, named as in the window.
    QFrame *PanelTop;
    QLabel *ImageBanner;
    QPushButton *BNew, *BOption, *dxButton4;
    QSplitter *Splitter1;
    QFrame *PanelLeft;
    QTabWidget *PageControl1;
    QWidget *TabSheet1, *TabSheet2;
    QLabel *LSearch;
    QLineEdit *EditSearch;
    QPushButton *BSearch;
    QLabel *LTargets;
    QCheckBox *CBTitle, *CBNote, *CBSummary, *CBURL, *CBOrderBy1;
    QLabel *LFilter;
    QComboBox *CBoxLang, *CBoxPlatform;
    RecordGrid *DBGrid1;
    QMenu *PopupMenu1;
    QAction *N1;
    QFrame *PanelRight;
    QGroupBox *GBLang, *GBPlatform;
    QRadioButton *RBLang[LangClassCount];
    QRadioButton *RBPlatform[PlatformClassCount];
    QLabel *LURL, *LTitle, *LSummary, *LRegDayCaption, *LRegDay, *LRec;
    ByteLimitEdit *EditURL, *EditTitle, *EditSummary;
    QPushButton *BGo, *BFirstLineToTitle, *BOk, *BCancel;
    NoteEditor *SynEdit;
    QCheckBox *CBSyntax;
    QLabel *StatusPanels[6];
    // Beside the six panels, only while the search index is being built.
    QLabel *IndexProgress;
    // The sync rounds' state, while the collection has a sync folder.
    QLabel *SyncStatus;
    QTimer *Timer1;
    QMenu *PopupMenuTray;
    QAction *N3, *N4, *N5;
};
