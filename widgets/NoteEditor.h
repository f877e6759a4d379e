#pragma once
// The note editor: a syntax-highlighting editor with CR LF line ends, word
// wrap, an edge line, tab handling per language and a Korean context menu.
#include <Qsci/qsciscintilla.h>

class Composition;
class QMenu;

class NoteEditor : public QsciScintilla {
    Q_OBJECT
public:
    explicit NoteEditor(QWidget *parent = nullptr);

    // The note's text: lines joined by CR LF, no break after the last line.
    QString NoteText() const;
    // Replaces the whole text; line ends become CR LF.
    void SetNoteText(const QString &text);
    // The editor's logical lines, without their line ends.
    QStringList Lines() const;

    // Sets a highlighter (or none) keeping the editor's own font and look.
    void SetHighlighter(QsciLexer *lexer);

    // Commits a syllable still being composed by the input method, once.
    void CommitPreedit();
    QString Preedit() const;

    QMenu *EditorMenu() const { return pmnuEditor; }

public slots:
    // Pastes the clipboard; line ends become CR LF.
    void paste() override;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    void ApplyLook();
    // Runs a change that inserts much text with word wrap suspended, so the
    // text is wrapped bit by bit while the window stays responsive.
    template <typename F> void WithoutWrapping(F change);
    void UpdateMenu();

    QMenu *pmnuEditor;
    QAction *lmiEditUndo, *lmiEditRedo, *lmiEditCopy, *lmiEditCut, *lmiEditPaste, *lmiEditDelete, *lmiEditSelectAll;
    Composition *composition_;
};
