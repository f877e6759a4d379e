#include "app/Help.h"

#include "widgets/FixedColours.h"
#include "widgets/Fonts.h"
#include "app/HelpText.h"

#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "widgets/Resources.h"
#include "widgets/WindowPlacement.h"

#include <Qsci/qscilexercpp.h>
#include <Qsci/qsciscintilla.h>

#include <memory>

namespace {

constexpr int ClientWidth = 730;
constexpr int ClientHeight = 738;
constexpr int BannerHeight = 49;
constexpr int CreditHeight = 48;

// The colours of the classic 16-colour palette the text is styled with.
const QColor Blue(0x00, 0x00, 0xFF);
const QColor Maroon(0x80, 0x00, 0x00);
const QColor Teal(0x00, 0x80, 0x80);
const QColor Purple(0x80, 0x00, 0x80);
const QColor Navy(0x00, 0x00, 0x80);
const QColor SkyBlue(0xA6, 0xCA, 0xF0);

template <typename W> W *named(W *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QColor &colour, const QRect &geometry)
{
    auto *l = named(new QLabel(text, parent), name);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    l->setAutoFillBackground(false);
    l->setGeometry(geometry);
    return l;
}

QsciLexerCPP *makeLexer(QObject *parent, const QFont &font)
{
    auto *lexer = new QsciLexerCPP(parent);
    lexer->setObjectName(QStringLiteral("SynCppSyn1"));
    // One plain font for every style: comments not italic, keywords not bold.
    lexer->setDefaultFont(font);
    lexer->setFont(font, -1);
    lexer->setDefaultPaper(Qt::white);
    lexer->setPaper(Qt::white, -1);
    lexer->setDefaultColor(Qt::black);
    lexer->setColor(Qt::black, -1);

    for (int style : {QsciLexerCPP::Comment, QsciLexerCPP::CommentLine, QsciLexerCPP::CommentDoc,
                      QsciLexerCPP::CommentLineDoc, QsciLexerCPP::CommentDocKeyword,
                      QsciLexerCPP::CommentDocKeywordError, QsciLexerCPP::Keyword, QsciLexerCPP::Operator})
        lexer->setColor(Blue, style);
    for (int style : {QsciLexerCPP::DoubleQuotedString, QsciLexerCPP::UnclosedString, QsciLexerCPP::VerbatimString,
                      QsciLexerCPP::RawString})
        lexer->setColor(Maroon, style);
    lexer->setColor(Teal, QsciLexerCPP::SingleQuotedString);
    lexer->setColor(Teal, QsciLexerCPP::PreProcessor);
    lexer->setColor(Purple, QsciLexerCPP::Number);
    return lexer;
}

} // namespace

TFormHelp::TFormHelp(QWidget *owner)
    : QDialog(owner,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                  Qt::MSWindowsFixedSizeDialogHint)
{
    InitResources();
    setObjectName(QStringLiteral("FormHelp"));
    setWindowTitle(QStringLiteral(" Help "));
    setFont(Fonts::UiPixels(12));
    setFixedSize(ClientWidth, ClientHeight);
    new WindowPlacement(this, QSize(ClientWidth, ClientHeight), WindowPlacement::Sizing::FixedClient);
    setSizeGripEnabled(false);
    setAutoFillBackground(true);
    const QPalette white = FixedColours::OnBackground(palette(), Qt::white);
    setPalette(white);

    // The banner with the motto and the close button.
    Panel1 = named(new QFrame(this), "Panel1");
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setAutoFillBackground(true);
    Panel1->setPalette(white);
    Panel1->setGeometry(0, 0, ClientWidth, BannerHeight);

    Image1 = named(new QLabel(Panel1), "Image1");
    Image1->setPixmap(QPixmap(QStringLiteral(":/banner.png")));
    Image1->setScaledContents(true);
    Image1->setGeometry(0, 0, ClientWidth, BannerHeight);

    const QString motto = QStringLiteral("모아 두면 힘이 되는 개발 정보");
    LabelBak = makeLabel(Panel1, "LabelBak", motto, Qt::white, QRect(232, 20, 400, 12));
    Label5 = makeLabel(Panel1, "Label5", motto, Navy, QRect(231, 19, 400, 12));
    // Set to the right of its box, clear of the lettering in the banner's
    // left half.
    for (QLabel *l : {LabelBak, Label5})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LabelBak->setAccessibleName(QString());
    Label5->setAccessibleName(motto);

    BFirstLineToTitle = named(new QPushButton(QStringLiteral("닫기"), Panel1), "BFirstLineToTitle");
    BFirstLineToTitle->setIcon(QIcon(QStringLiteral(":/icon16.png")));
    BFirstLineToTitle->setIconSize(QSize(16, 16));
    BFirstLineToTitle->setGeometry(648, 10, 73, 29);
    BFirstLineToTitle->setAutoDefault(false);
    BFirstLineToTitle->setDefault(false);
    BFirstLineToTitle->setAccessibleName(BFirstLineToTitle->text());
    connect(BFirstLineToTitle, &QPushButton::clicked, this, &QDialog::accept);

    // The credits at the bottom.
    Panel2 = named(new QFrame(this), "Panel2");
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setGeometry(0, ClientHeight - CreditHeight, ClientWidth, CreditHeight);
    const QColor text = palette().color(QPalette::WindowText);
    Label1 = makeLabel(Panel2, "Label1", QStringLiteral("스크리벨 (Scrivel) 1.0 - 개발 정보 스크랩 도구"), text,
                       QRect(12, 7, 400, 16));
    Label2 = makeLabel(Panel2, "Label2", QStringLiteral("기록은 Scrivel.rdb 한 파일에 모입니다."), text,
                       QRect(430, 7, 290, 16));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label4 = makeLabel(Panel2, "Label4",
                       QStringLiteral("Qt, QScintilla, SQLite 위에서 만들었습니다. 고마운 분들께 감사드립니다."), text,
                       QRect(12, 26, 708, 16));

    // The text itself.
    SynEdit1 = named(new QsciScintilla(this), "SynEdit1");
    SynEdit1->setGeometry(0, BannerHeight, ClientWidth, ClientHeight - BannerHeight - CreditHeight);
    SynEdit1->setAccessibleName(QStringLiteral("도움말 내용"));
    SynEdit1->setUtf8(true);
    // The editor takes its style fonts in points; 12 pixels at this screen.
    QFont fixed = Fonts::FixedPixels(12);
    fixed.setPointSizeF(12.0 * 72.0 / logicalDpiY());
    SynEdit1->setFont(fixed);
    SynEdit1->setLexer(makeLexer(SynEdit1, fixed));
    SynEdit1->SendScintilla(QsciScintillaBase::SCI_SETEXTRAASCENT, 2);
    SynEdit1->SendScintilla(QsciScintillaBase::SCI_SETEXTRADESCENT, 2);
    SynEdit1->SendScintilla(QsciScintillaBase::SCI_SETHSCROLLBAR, 0);
    SynEdit1->SendScintilla(QsciScintillaBase::SCI_SETVSCROLLBAR, 1);
    SynEdit1->setIndentationsUseTabs(false);
    SynEdit1->setTabWidth(4);
    SynEdit1->setEdgeMode(QsciScintilla::EdgeLine);
    SynEdit1->setEdgeColumn(110);
    SynEdit1->setWrapMode(QsciScintilla::WrapNone);
    // One gutter, 30 pixels of sky blue, without line numbers.
    SynEdit1->setMargins(1);
    SynEdit1->setMarginType(0, QsciScintilla::SymbolMarginColor);
    SynEdit1->setMarginWidth(0, 30);
    SynEdit1->setMarginBackgroundColor(0, SkyBlue);
    SynEdit1->setMarginSensitivity(0, false);
    // Selectable with the mouse, but passed over by the Tab key.
    SynEdit1->setFocusPolicy(Qt::ClickFocus);
    SynEdit1->setReadOnly(true);

    FormCreate();
}

void TFormHelp::FormCreate()
{
    SynEdit1->setText(HelpText());
    SynEdit1->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    SynEdit1->setModified(false);
    SynEdit1->setCursorPosition(0, 0);
    SynEdit1->setFirstVisibleLine(0);
}

void TFormHelp::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Cancel) || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ShowHelpWindow(QWidget *owner)
{
    auto window = std::make_unique<TFormHelp>(owner);
    window->exec();
}

void TFormHelp::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (!SynEdit1)
        return; // still being built
    const int w = width();
    const int h = height();
    Panel1->setGeometry(0, 0, w, BannerHeight);
    Image1->setGeometry(0, 0, w, BannerHeight);
    Panel2->setGeometry(0, h - CreditHeight, w, CreditHeight);
    SynEdit1->setGeometry(0, BannerHeight, w, h - BannerHeight - CreditHeight);
}
