#include "widgets/NoteEditor.h"
#include "store/EditorRules.h"
#include "widgets/Composition.h"
#include "widgets/Fonts.h"

#include <Qsci/qscilexer.h>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include <functional>

NoteEditor::NoteEditor(QWidget *parent) : QsciScintilla(parent), composition_(new Composition(this))
{
    setUtf8(true);
    setEolMode(EolWindows);
    SendScintilla(SCI_SETPASTECONVERTENDINGS, 1);
    setWrapMode(WrapWord);
    setEdgeMode(EdgeLine);
    setEdgeColumn(100);
    SendScintilla(SCI_SETHSCROLLBAR, 0);
    setIndentationsUseTabs(true);
    setTabWidth(4);
    setTabIndents(true);
    setBackspaceUnindents(true);
    setAutoIndent(true);
    // the caret may move past the end of a line
    SendScintilla(SCI_SETVIRTUALSPACEOPTIONS, SCVS_USERACCESSIBLE);
    // a 30-pixel gutter without line numbers
    setMarginLineNumbers(0, false);
    setMarginType(0, SymbolMargin);
    setMarginWidth(0, 30);
    setMarginWidth(1, 0);
    setMarginWidth(2, 0);
    ApplyLook();

    pmnuEditor = new QMenu(this);
    pmnuEditor->setObjectName(QStringLiteral("pmnuEditor"));
    auto add = [this](QAction *&a, const char *name, const QString &caption, const QKeySequence &keys,
                      std::function<void()> slot) {
        a = pmnuEditor->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WidgetShortcut); // the editor handles the keys itself
        a->setShortcutVisibleInContextMenu(true);
        connect(a, &QAction::triggered, this, slot);
    };
    add(lmiEditUndo, "lmiEditUndo", QStringLiteral("실행 취소"), QKeySequence::Undo, [this]() { undo(); });
    add(lmiEditRedo, "lmiEditRedo", QStringLiteral("다시 실행"), QKeySequence::Redo, [this]() { redo(); });
    pmnuEditor->addSeparator();
    add(lmiEditCopy, "lmiEditCopy", QStringLiteral("복사"), QKeySequence::Copy, [this]() { copy(); });
    add(lmiEditCut, "lmiEditCut", QStringLiteral("잘라내기"), QKeySequence::Cut, [this]() { cut(); });
    add(lmiEditPaste, "lmiEditPaste", QStringLiteral("붙여넣기"), QKeySequence::Paste, [this]() { paste(); });
    add(lmiEditDelete, "lmiEditDelete", QStringLiteral("삭제"), QKeySequence::Delete,
        [this]() { removeSelectedText(); });
    pmnuEditor->addSeparator();
    add(lmiEditSelectAll, "lmiEditSelectAll", QStringLiteral("모두 선택"), QKeySequence::SelectAll,
        [this]() { selectAll(true); });
}

void NoteEditor::ApplyLook()
{
    const QFont font = Fonts::Fixed(9);
    setFont(font);
    setMarginsFont(Fonts::Fixed(8)); // 11 pixels at 96 dpi
    // 2 extra pixels between lines
    SendScintilla(SCI_SETEXTRAASCENT, 1);
    SendScintilla(SCI_SETEXTRADESCENT, 1);
}

void NoteEditor::SetHighlighter(QsciLexer *lexer)
{
    if (lexer == this->lexer())
        return;
    setLexer(lexer);
    if (!lexer)
        ApplyLook();
}

QString NoteEditor::NoteText() const
{
    // Read with the length, not up to the first NUL: a note written by
    // another program may hold NUL characters, and saving it unchanged must
    // write it back whole.
    const long n = SendScintilla(SCI_GETLENGTH);
    QByteArray bytes(n + 1, '\0');
    SendScintilla(SCI_GETTEXT, static_cast<unsigned long>(n + 1), bytes.data());
    bytes.resize(n);
    return EditorRules::NoteText(QString::fromUtf8(bytes));
}

template <typename F> void NoteEditor::WithoutWrapping(F change)
{
    // Inserting text into a wrapping editor lays out every line at once,
    // which freezes the window for seconds on a note of a few megabytes.
    // With wrapping switched off for the insertion, the editor wraps what
    // is on screen first and the rest in short steps while idle.
    const WrapMode mode = wrapMode();
    if (mode != WrapNone)
        setWrapMode(WrapNone);
    change();
    if (mode != WrapNone)
        setWrapMode(mode);
}

void NoteEditor::SetNoteText(const QString &t)
{
    // Handed over with its length, so a NUL does not end the text.
    const QByteArray bytes = EditorRules::NoteText(t).toUtf8();
    WithoutWrapping([&] {
        SendScintilla(SCI_CLEARALL);
        SendScintilla(SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()), bytes.constData());
        SendScintilla(SCI_EMPTYUNDOBUFFER);
    });
}

void NoteEditor::paste()
{
    WithoutWrapping([this] { QsciScintilla::paste(); });
}

QStringList NoteEditor::Lines() const
{
    QStringList l;
    const int n = lines();
    for (int i = 0; i < n; ++i) {
        QString s = text(i);
        while (s.endsWith(u'\n') || s.endsWith(u'\r'))
            s.chop(1);
        l << s;
    }
    return l;
}

void NoteEditor::keyPressEvent(QKeyEvent *e)
{
    // Tab and Shift+Tab edit; Ctrl+Tab and Ctrl+Shift+Tab leave the editor
    // for the next or previous control, as in Qt's own text editors.
    if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) && (e->modifiers() & Qt::ControlModifier)) {
        const bool back = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
        QWidget::focusNextPrevChild(!back);
        e->accept();
        return;
    }
    // End goes first to the last non-blank character of the line, then to
    // its very end.
    if (e->key() == Qt::Key_End && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        int line, index;
        getCursorPosition(&line, &index);
        QString s = text(line);
        while (s.endsWith(u'\n') || s.endsWith(u'\r'))
            s.chop(1);
        qsizetype lastNonBlank = s.size();
        while (lastNonBlank > 0 && (s.at(lastNonBlank - 1) == u' ' || s.at(lastNonBlank - 1) == u'\t'))
            --lastNonBlank;
        // positions are in bytes of UTF-8 inside the editor
        const int target = int(s.left(lastNonBlank).toUtf8().size());
        const int full = int(s.toUtf8().size());
        const int want = (index == target) ? full : target;
        if (e->modifiers() & Qt::ShiftModifier) {
            int aLine, aIndex, bLine, bIndex;
            getSelection(&aLine, &aIndex, &bLine, &bIndex);
            if (aLine < 0) {
                aLine = line;
                aIndex = index;
            } else if (aLine == line && aIndex == index) {
                aLine = bLine;
                aIndex = bIndex;
            }
            setSelection(aLine, aIndex, line, want);
        } else {
            setCursorPosition(line, want);
        }
        e->accept();
        return;
    }
    if (e == QKeySequence::Paste) {
        paste();
        e->accept();
        return;
    }
    QsciScintilla::keyPressEvent(e);
}

void NoteEditor::UpdateMenu()
{
    lmiEditUndo->setEnabled(isUndoAvailable() && !isReadOnly());
    lmiEditRedo->setEnabled(isRedoAvailable() && !isReadOnly());
    lmiEditCopy->setEnabled(hasSelectedText());
    lmiEditCut->setEnabled(hasSelectedText() && !isReadOnly());
    lmiEditPaste->setEnabled(!isReadOnly() && !QApplication::clipboard()->text().isEmpty());
    lmiEditDelete->setEnabled(hasSelectedText() && !isReadOnly());
    lmiEditSelectAll->setEnabled(length() > 0);
}

void NoteEditor::contextMenuEvent(QContextMenuEvent *e)
{
    UpdateMenu();
    pmnuEditor->exec(e->globalPos());
    e->accept();
}

void NoteEditor::CommitPreedit()
{
    composition_->Finish();
}

QString NoteEditor::Preedit() const
{
    return composition_->Pending();
}
