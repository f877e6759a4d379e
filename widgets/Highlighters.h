#pragma once
// The note editor's highlighters, one of each kind, with the colours the
// program sets for C/C++ and Pascal.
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
    explicit Highlighters(QObject *owner);
    QsciLexer *For(Highlighter kind) const;

    QsciLexerCPP *SynCppSyn1;
    QsciLexerJava *SynJavaSyn1;
    QsciLexerPascal *SynPasSyn1;
    QsciLexerCSharp *SynCSSyn1;
    QsciLexerVBScript *SynVBScriptSyn1;
};

// Gives every style of a lexer the editor's font, plain.
void SetLexerFont(QsciLexer *lexer, const QFont &font);
