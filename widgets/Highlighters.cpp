#include "widgets/Highlighters.h"
#include "widgets/Fonts.h"

#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexercsharp.h>
#include <Qsci/qscilexerjava.h>
#include <Qsci/qscilexerpascal.h>

namespace {

// Styles of the built-in VBScript lexer.
enum VbStyle {
    VbDefault = 0,
    VbComment = 1,
    VbNumber = 2,
    VbKeyword = 3,
    VbString = 4,
    VbPreprocessor = 5,
    VbOperator = 6,
    VbIdentifier = 7,
    VbDate = 8,
    VbStringEol = 9
};

void setPlain(QsciLexer *lexer, int style, const QColor &colour)
{
    QFont f = lexer->font(style);
    f.setBold(false);
    f.setItalic(false);
    lexer->setFont(f, style);
    lexer->setColor(colour, style);
}

} // namespace

QsciLexerVBScript::QsciLexerVBScript(QObject *parent) : QsciLexer(parent) {}

QString QsciLexerVBScript::description(int style) const
{
    switch (style) {
    case VbDefault: return QStringLiteral("Default");
    case VbComment: return QStringLiteral("Comment");
    case VbNumber: return QStringLiteral("Number");
    case VbKeyword: return QStringLiteral("Keyword");
    case VbString: return QStringLiteral("String");
    case VbPreprocessor: return QStringLiteral("Preprocessor");
    case VbOperator: return QStringLiteral("Operator");
    case VbIdentifier: return QStringLiteral("Identifier");
    case VbDate: return QStringLiteral("Date");
    case VbStringEol: return QStringLiteral("Unclosed string");
    }
    return QString();
}

const char *QsciLexerVBScript::keywords(int set) const
{
    if (set == 1)
        return "and as byref byval call case class const dim do each else elseif empty end "
               "eqv erase error execute exit explicit false for function get goto if imp in "
               "is let loop mod new next not nothing null on option or preserve private "
               "property public randomize redim rem resume select set step sub then to true "
               "until wend while with xor";
    return nullptr;
}

QColor QsciLexerVBScript::defaultColor(int style) const
{
    switch (style) {
    case VbComment: return QColor(0x00, 0x7f, 0x00);
    case VbNumber: return QColor(0x00, 0x7f, 0x7f);
    case VbKeyword: return QColor(0x00, 0x00, 0x7f);
    case VbString:
    case VbStringEol: return QColor(0x7f, 0x00, 0x7f);
    case VbPreprocessor: return QColor(0x7f, 0x7f, 0x00);
    case VbDate: return QColor(0x7f, 0x00, 0x00);
    }
    return QsciLexer::defaultColor(style);
}

QFont QsciLexerVBScript::defaultFont(int style) const
{
    QFont f = QsciLexer::defaultFont(style);
    if (style == VbKeyword)
        f.setBold(true);
    return f;
}

bool QsciLexerVBScript::defaultEolFill(int style) const
{
    return style == VbStringEol;
}

void SetLexerFont(QsciLexer *lexer, const QFont &font)
{
    lexer->setDefaultFont(font);
    lexer->setFont(font, -1);
}

Highlighters::Highlighters(QObject *owner)
    : SynCppSyn1(new QsciLexerCPP(owner)), SynJavaSyn1(new QsciLexerJava(owner)),
      SynPasSyn1(new QsciLexerPascal(owner)), SynCSSyn1(new QsciLexerCSharp(owner)),
      SynVBScriptSyn1(new QsciLexerVBScript(owner))
{
    SynCppSyn1->setObjectName(QStringLiteral("SynCppSyn1"));
    SynJavaSyn1->setObjectName(QStringLiteral("SynJavaSyn1"));
    SynPasSyn1->setObjectName(QStringLiteral("SynPasSyn1"));
    SynCSSyn1->setObjectName(QStringLiteral("SynCSSyn1"));
    SynVBScriptSyn1->setObjectName(QStringLiteral("SynVBScriptSyn1"));

    const QFont font = Fonts::Fixed(9);
    for (QsciLexer *l : {static_cast<QsciLexer *>(SynCppSyn1), static_cast<QsciLexer *>(SynJavaSyn1),
                         static_cast<QsciLexer *>(SynPasSyn1), static_cast<QsciLexer *>(SynCSSyn1),
                         static_cast<QsciLexer *>(SynVBScriptSyn1)})
        SetLexerFont(l, font);
    // keywords stay bold where the component makes them so, except below
    for (QsciLexer *l : {static_cast<QsciLexer *>(SynJavaSyn1), static_cast<QsciLexer *>(SynCSSyn1),
                         static_cast<QsciLexer *>(SynVBScriptSyn1)}) {
        for (int style = 0; style < 128; ++style) {
            QFont f = font;
            f.setBold(l->defaultFont(style).bold());
            f.setItalic(l->defaultFont(style).italic());
            l->setFont(f, style);
        }
    }

    const QColor grey(0x80, 0x80, 0x80), teal(0x00, 0x80, 0x80), blue(0x00, 0x00, 0xFF), purple(0x80, 0x00, 0x80),
        maroon(0x80, 0x00, 0x00), black(0x00, 0x00, 0x00);

    // C/C++ (the component has no style of its own for inline assembler)
    QsciLexerCPP *c = SynCppSyn1;
    for (int s : {QsciLexerCPP::Comment, QsciLexerCPP::CommentLine, QsciLexerCPP::CommentDoc,
                  QsciLexerCPP::CommentLineDoc, QsciLexerCPP::CommentDocKeyword, QsciLexerCPP::CommentDocKeywordError,
                  QsciLexerCPP::PreProcessorComment, QsciLexerCPP::PreProcessorCommentLineDoc})
        setPlain(c, s, grey);
    for (int s : {QsciLexerCPP::PreProcessor})
        c->setColor(teal, s);
    for (int s : {QsciLexerCPP::Keyword, QsciLexerCPP::KeywordSet2})
        setPlain(c, s, blue);
    c->setColor(purple, QsciLexerCPP::Number);
    for (int s : {QsciLexerCPP::DoubleQuotedString, QsciLexerCPP::UnclosedString, QsciLexerCPP::RawString,
                  QsciLexerCPP::TripleQuotedVerbatimString, QsciLexerCPP::HashQuotedString})
        c->setColor(maroon, s);
    c->setColor(maroon, QsciLexerCPP::SingleQuotedString);
    c->setColor(blue, QsciLexerCPP::Operator);

    // Pascal
    QsciLexerPascal *p = SynPasSyn1;
    for (int s : {QsciLexerPascal::Comment, QsciLexerPascal::CommentParenthesis, QsciLexerPascal::CommentLine})
        setPlain(p, s, grey);
    setPlain(p, QsciLexerPascal::Keyword, blue);
    p->setColor(purple, QsciLexerPascal::Number);
    p->setColor(purple, QsciLexerPascal::HexNumber);
    p->setColor(maroon, QsciLexerPascal::SingleQuotedString);
    p->setColor(maroon, QsciLexerPascal::UnclosedString);
    p->setColor(purple, QsciLexerPascal::Character);
    p->setColor(black, QsciLexerPascal::Operator);
}

QsciLexer *Highlighters::For(Highlighter kind) const
{
    switch (kind) {
    case Highlighter::Cpp: return SynCppSyn1;
    case Highlighter::Java: return SynJavaSyn1;
    case Highlighter::Pascal: return SynPasSyn1;
    case Highlighter::CSharp: return SynCSSyn1;
    case Highlighter::VBScript: return SynVBScriptSyn1;
    case Highlighter::None: return nullptr;
    }
    return nullptr;
}
