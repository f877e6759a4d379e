#pragma once
// The quick-search popup "스크리벨 빠른 찾기": a word field, the records
// that match it newest first, and a read-only preview of the selected one's
// note. It searches as the user types (the syllable still being composed
// counts), off the window's thread, and never changes a record.
//
// Keys: Up/Down move through the results; Enter puts the note (LF line
// ends) on the clipboard, hides and pastes it into the window the popup was
// summoned from (PasteInto; QuickEnter=copy in Scrivel.ini only copies);
// Shift+Enter does the same with the title; Ctrl+C copies the note and
// hides (a selection in the word field is copied as any field copies it);
// Ctrl+Enter asks for the record in the main window; Esc, or a click
// elsewhere, hides.
//
// A note with placeholders ({{name}}, store/Placeholders) shows a form in
// place of the list on Enter: one field per name with its default, Tab
// between the fields, Enter pastes the filled note, Esc goes back to the
// list. Alt+Enter pastes the note as stored. The built-ins {{clipboard}} and
// {{date}} are filled without asking. Nothing is ever written back.
#include "platform/PasteInto.h"
#include "store/QuickSearch.h"

#include <QWidget>

#include <memory>

class Composition;
class NoteEditor;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QTreeWidget;
struct Highlighters;

class QuickPopup : public QWidget {
    Q_OBJECT
public:
    // dbPath: the collection the main window has open.
    explicit QuickPopup(const QString &dbPath, QWidget *parent = nullptr);
    ~QuickPopup() override;

    static QString Caption();

    // Shows the popup with the focus in its field: with word when given,
    // otherwise with the last word selected. token is the desktop's
    // activation token (Wayland), empty when none.
    void Summon(const QString &word, bool withWord, const QString &token = QString());

    // The text searched for: the field's text with the syllable still
    // being composed at the cursor.
    QString Word() const;
    // The rec of the selected result, 0 when none.
    qint64 SelectedRec() const;
    // Whether rec names a record of the collection.
    bool Exists(qint64 rec);
    // Whether the last search has delivered all its results.
    bool SearchDone() const { return done_; }

    // The session's way of pasting; the tests put in their own.
    void SetPasteWay(std::unique_ptr<PasteInto> way);
    PasteInto *PasteWay();
    // The placeholder form is showing.
    bool FormShown() const;

    QLineEdit *EditWord;
    QTreeWidget *ListHits;
    NoteEditor *Preview;
    // The placeholder form: one field per name, in the order of the note.
    QWidget *FormFill;
    QList<QLineEdit *> FillFields;
    // One line at the bottom for what the user should know (hidden when
    // empty).
    QLabel *StatusLine;

signals:
    // Ctrl+Enter: the main window should load this record.
    void OpenRequested(qint64 rec);
    // A search starts for word (the index is worth building for it).
    void Searching(const QString &word);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void StartSearch();
    void ShowHits(quint64 generation, const QList<QuickHit> &hits, bool done);
    void ShowPreview();
    void ShowNote(const QString &note);
    void MoveSelection(int step);
    // What Enter and its variants do with the selected record.
    enum class Use { Paste, PasteTitle, PasteAsStored, Copy };
    void UseSelected(Use use);
    void ShowForm(const Record &r);
    void HideForm();
    void PasteFilled();
    // Puts text on the clipboard and pastes it (or only copies), hiding.
    void Deliver(const QString &text, bool paste);
    void SetStatus(const QString &text);
    void PlaceOnScreen();

    std::unique_ptr<QuickSearch> search_;
    std::unique_ptr<PasteInto> paste_;
    QStackedWidget *pages_;
    QWidget *listPage_;
    QLabel *formHead_;
    QList<Composition *> fillCompositions_;
    QString formNote_;    // the note the form fills (LF line ends)
    QString pasteFailed_; // why the last paste did not happen, said at the next summon
    bool copyOnlySaid_ = false;
    std::unique_ptr<Highlighters> highlighters_;
    QTimer *typingPause_;
    QString preedit_;
    QString lastWord_;
    bool done_ = false;
    bool active_ = false; // has had the focus since it was shown
    int showings_ = 0;
};
