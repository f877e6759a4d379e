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

namespace {

// Keywords stay bold or italic where the component makes them so, every
// style in the editor's font.
void keepComponentEmphasis(QsciLexer *l, const QFont &font)
{
    for (int style = 0; style < 128; ++style) {
        QFont f = font;
        f.setBold(l->defaultFont(style).bold());
        f.setItalic(l->defaultFont(style).italic());
        l->setFont(f, style);
    }
}

const QColor grey(0x80, 0x80, 0x80), teal(0x00, 0x80, 0x80), blue(0x00, 0x00, 0xFF), purple(0x80, 0x00, 0x80),
    maroon(0x80, 0x00, 0x00), black(0x00, 0x00, 0x00);

QsciLexerCPP *makeCpp(QObject *owner, const QFont &font)
{
    // C/C++ (the component has no style of its own for inline assembler)
    auto *c = new QsciLexerCPP(owner);
    c->setObjectName(QStringLiteral("SynCppSyn1"));
    SetLexerFont(c, font);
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
    return c;
}

QsciLexerPascal *makePascal(QObject *owner, const QFont &font)
{
    auto *p = new QsciLexerPascal(owner);
    p->setObjectName(QStringLiteral("SynPasSyn1"));
    SetLexerFont(p, font);
    for (int s : {QsciLexerPascal::Comment, QsciLexerPascal::CommentParenthesis, QsciLexerPascal::CommentLine})
        setPlain(p, s, grey);
    setPlain(p, QsciLexerPascal::Keyword, blue);
    p->setColor(purple, QsciLexerPascal::Number);
    p->setColor(purple, QsciLexerPascal::HexNumber);
    p->setColor(maroon, QsciLexerPascal::SingleQuotedString);
    p->setColor(maroon, QsciLexerPascal::UnclosedString);
    p->setColor(purple, QsciLexerPascal::Character);
    p->setColor(black, QsciLexerPascal::Operator);
    return p;
}

// Java, C# and VBScript: the component's colours in the editor's font.
template <typename Lexer> Lexer *makeWithComponentColours(QObject *owner, const char *name, const QFont &font)
{
    auto *l = new Lexer(owner);
    l->setObjectName(QString::fromLatin1(name));
    SetLexerFont(l, font);
    keepComponentEmphasis(l, font);
    return l;
}

} // namespace

QsciLexer *Highlighters::For(Highlighter kind)
{
    const QFont font = Fonts::Fixed(9);
    switch (kind) {
    case Highlighter::Cpp:
        if (!SynCppSyn1)
            SynCppSyn1 = makeCpp(owner_, font);
        return SynCppSyn1;
    case Highlighter::Java:
        if (!SynJavaSyn1)
            SynJavaSyn1 = makeWithComponentColours<QsciLexerJava>(owner_, "SynJavaSyn1", font);
        return SynJavaSyn1;
    case Highlighter::Pascal:
        if (!SynPasSyn1)
            SynPasSyn1 = makePascal(owner_, font);
        return SynPasSyn1;
    case Highlighter::CSharp:
        if (!SynCSSyn1)
            SynCSSyn1 = makeWithComponentColours<QsciLexerCSharp>(owner_, "SynCSSyn1", font);
        return SynCSSyn1;
    case Highlighter::VBScript:
        if (!SynVBScriptSyn1)
            SynVBScriptSyn1 = makeWithComponentColours<QsciLexerVBScript>(owner_, "SynVBScriptSyn1", font);
        return SynVBScriptSyn1;
    case Highlighter::None: return nullptr;
    }
    return nullptr;
}
