#pragma once
// The note editor's highlighters, one of each kind, with the colours the
// program sets for C/C++ and Pascal. Each is made when it is first asked
// for, so a language nobody shows costs nothing at start-up.
#include "store/Vocabulary.h"

#include <Qsci/qscilexer.h>

class QsciLexerCPP;
class QsciLexerJava;
class QsciLexerPascal;
class QsciLexerCSharp;

// VBScript through the editor component's own built-in lexer of that name.
class QsciLexerVBScript : public QsciLexer {
    Q_OBJECT
public:
    explicit QsciLexerVBScript(QObject *parent = nullptr);
    const char *language() const override { return "VBScript"; }
    const char *lexer() const override { return "vbscript"; }
    QString description(int style) const override;
    const char *keywords(int set) const override;
    QColor defaultColor(int style) const override;
    QFont defaultFont(int style) const override;
    bool defaultEolFill(int style) const override;
    const char *wordCharacters() const override
    {
        return "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    }
    bool caseSensitive() const override { return false; }
};

struct Highlighters {
    explicit Highlighters(QObject *owner) : owner_(owner) {}
    // The highlighter of kind (a child of the owner), null for none.
    QsciLexer *For(Highlighter kind);

private:
    QObject *owner_;
    QsciLexerCPP *SynCppSyn1 = nullptr;
    QsciLexerJava *SynJavaSyn1 = nullptr;
    QsciLexerPascal *SynPasSyn1 = nullptr;
    QsciLexerCSharp *SynCSSyn1 = nullptr;
    QsciLexerVBScript *SynVBScriptSyn1 = nullptr;
};

// Gives every style of a lexer the editor's font, plain.
void SetLexerFont(QsciLexer *lexer, const QFont &font);
