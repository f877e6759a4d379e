// The layout of the main window: every region and control, named as in the
// window, with its caption and size.
#include "widgets/AccessibleValue.h"
#include "widgets/ByteLimitEdit.h"
#include "widgets/Composition.h"
#include "widgets/FixedColours.h"
#include "widgets/Fonts.h"
#include "widgets/RecordGrid.h"
#include "app/Main.h"
#include "widgets/NoteEditor.h"
#include "widgets/WindowPlacement.h"
#include "store/Vocabulary.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Returns the same pointer it was given, with its type kept, so one expression can build a widget,
// name it and store it without a cast. The object names set here are the window's control names
// (for example "Splitter1").
template <typename T> T *named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Each button gets a 16x16 standard icon from the parent's style, so parent must not be null;
// every call here passes the pane being built. Auto-default is off so that taking focus never
// makes a button the default one.
QPushButton *button(const char *name, const QString &caption, QStyle::StandardPixmap icon, QWidget *parent)
{
    auto *b = named(new QPushButton(caption, parent), name);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(16, 16));
    b->setAutoDefault(false);
    return b;
}

QLabel *label(const char *name, const QString &caption, QWidget *parent)
{
    return named(new QLabel(caption, parent), name);
}

} // namespace

// Fills in every public control pointer, so nothing may touch those pointers before this runs.
// tray_ must already be set, because the tray menu and its actions are read from it at the end.
// The order is top band, splitter panes, status bar, tray actions, timer and then size.
void TFormMain::BuildLayout()
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(Caption());
    setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
    setFont(Fonts::Ui(9));

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("Central"));
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(BuildTopBand());

    Splitter1 = named(new QSplitter(Qt::Horizontal, central), "Splitter1");
    Splitter1->setHandleWidth(6);
    // With collapsing off, dragging the handle cannot squeeze either pane to nothing. Each pane
    // stops at its layout's minimum width.
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(BuildLeftPane());
    Splitter1->addWidget(BuildRightPane());
    // Only the right pane has stretch, so a wider window gives all the extra width to the editor
    // and the list keeps its width.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The left pane gets 425 and the right gets 1176 - 425 - 6 = 745. The 6 is the handle width
    // set above, so the panes plus the handle add up to the 1176-pixel window width.
    Splitter1->setSizes({425, 1176 - 425 - 6});
    outer->addWidget(Splitter1, 1);
    // On a screen smaller than the smallest layout that shows every control
    // whole, the window keeps within the screen and the panes scroll; no
    // label is cut.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("CentralScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // No focus, so Tab moves between the controls and never stops on the scroll area itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    // A resizable widget makes central grow with the scroll area whenever there is room. Scroll
    // bars then appear only once the window is smaller than the layout's minimum.
    scroll->setWidgetResizable(true);
    scroll->setWidget(central);
    setCentralWidget(scroll);

    BuildStatusBar();

    // The tray residence's menu (the session owns the residence).
    PopupMenuTray = tray_->Menu();
    // N3, N4 and N5 are the residence's own actions, not copies. Changing them here changes the
    // tray menu.
    N3 = tray_->ShowAction();
    N4 = tray_->SeparatorAction();
    N5 = tray_->ExitAction();

    // The one-second timer ticks from construction on and is never stopped.
    Timer1 = named(new QTimer(this), "Timer1");
    // An interval of 1000 ms gives the one-second tick.
    Timer1->setInterval(1000);
    Timer1->start();

    // 1176 x 791 outside, centred on the screen.
    resize(1176, 791);
    new WindowPlacement(this, QSize(1176, 791), WindowPlacement::Sizing::Outer);
}

QWidget *TFormMain::BuildTopBand()
{
    PanelTop = named(new QFrame(this), "PanelTop");
    PanelTop->setFixedHeight(49);
    // A QFrame paints its palette's window colour only when it fills its own background, so the
    // band colour would not show without this line.
    PanelTop->setAutoFillBackground(true);
    PanelTop->setPalette(FixedColours::OnBackground(PanelTop->palette(), QColor(213, 221, 217)));

    auto *row = new QHBoxLayout(PanelTop);
    // The 8-pixel right margin and the stretch added after the banner push the three buttons
    // against the right edge.
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(4);
    ImageBanner = named(new QLabel(PanelTop), "ImageBanner");
    ImageBanner->setPixmap(QPixmap(QStringLiteral(":/banner.png")));
    ImageBanner->setScaledContents(true);
    // The banner's 49-pixel height matches the band's fixed height. With scaled contents the
    // pixmap is stretched to exactly 561x49, whatever its own size.
    ImageBanner->setFixedSize(561, 49);
    ImageBanner->setAccessibleName(QStringLiteral("스크리벨"));
    row->addWidget(ImageBanner);
    row->addStretch(1);
    BNew = button("BNew", QStringLiteral("새 정보"), QStyle::SP_FileIcon, PanelTop);
    BOption = button("BOption", QStringLiteral("옵션"), QStyle::SP_FileDialogDetailedView, PanelTop);
    dxButton4 = button("dxButton4", QStringLiteral("도움말"), QStyle::SP_DialogHelpButton, PanelTop);
    for (QPushButton *b : {BNew, BOption, dxButton4}) {
        b->setMinimumSize(89, 29);
        row->addWidget(b);
    }
    return PanelTop;
}

QWidget *TFormMain::BuildLeftPane()
{
    PanelLeft = named(new QFrame(this), "PanelLeft");
    PanelLeft->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    PanelLeft->setAutoFillBackground(true);
    QPalette pal = PanelLeft->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base)); // the button-highlight colour, white
    PanelLeft->setPalette(pal);
    // The splitter lets the pane shrink only as far as its controls stay
    // whole (its layout's minimum).

    auto *col = new QVBoxLayout(PanelLeft);
    col->setContentsMargins(2, 2, 2, 2);
    col->setSpacing(2);

    // The search page and the list-option page.
    PageControl1 = named(new QTabWidget(PanelLeft), "PageControl1");
    // Both tab pages share this fixed 88-pixel height. Their grids must fit inside it, so the list
    // below gets all the remaining height.
    PageControl1->setFixedHeight(88);
    TabSheet1 = named(new QWidget, "TabSheet1");
    TabSheet2 = named(new QWidget, "TabSheet2");

    auto *g = new QGridLayout(TabSheet1);
    g->setContentsMargins(6, 4, 6, 2);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(3);
    LSearch = label("LSearch", QStringLiteral("검색 단어"), TabSheet1);
    EditSearch = named(new QLineEdit(TabSheet1), "EditSearch");
    new Composition(EditSearch);
    LSearch->setBuddy(EditSearch);
    BSearch = button("BSearch", QStringLiteral("찾기"), QStyle::SP_FileDialogContentsView, TabSheet1);
    g->addWidget(LSearch, 0, 0);
    g->addWidget(EditSearch, 0, 1);
    g->addWidget(BSearch, 0, 2);
    LTargets = label("LTargets", QStringLiteral("검색 대상"), TabSheet1);
    auto *targets = new QHBoxLayout;
    targets->setSpacing(10);
    CBTitle = named(new QCheckBox(QStringLiteral("제목"), TabSheet1), "CBTitle");
    CBNote = named(new QCheckBox(QStringLiteral("내용"), TabSheet1), "CBNote");
    CBSummary = named(new QCheckBox(QStringLiteral("요약"), TabSheet1), "CBSummary");
    CBURL = named(new QCheckBox(QStringLiteral("출처/URL"), TabSheet1), "CBURL");
    // By default the search looks in the title and the summary only. The note and URL boxes start
    // unchecked.
    CBTitle->setChecked(true);
    CBSummary->setChecked(true);
    for (QCheckBox *c : {CBTitle, CBNote, CBSummary, CBURL})
        targets->addWidget(c);
    targets->addStretch(1);
    g->addWidget(LTargets, 1, 0);
    g->addLayout(targets, 1, 1, 1, 2);

    auto *opt = new QVBoxLayout(TabSheet2);
    opt->setContentsMargins(6, 6, 6, 2);
    CBOrderBy1 = named(new QCheckBox(QStringLiteral("최근 것이 위로."), TabSheet2), "CBOrderBy1");
    // Starts checked, so the list opens newest first.
    CBOrderBy1->setChecked(true);
    opt->addWidget(CBOrderBy1);
    opt->addStretch(1);

    PageControl1->addTab(TabSheet1, QStringLiteral(" 검색 "));
    PageControl1->addTab(TabSheet2, QStringLiteral("리스트 옵션"));
    col->addWidget(PageControl1);

    // The filter strip.
    auto *filter = new QWidget(PanelLeft);
    filter->setObjectName(QStringLiteral("PanelFilter"));
    filter->setFixedHeight(32);
    auto *f = new QHBoxLayout(filter);
    f->setContentsMargins(6, 2, 6, 2);
    LFilter = label("LFilter", QStringLiteral("필터 "), filter);
    CBoxLang = named(new QComboBox(filter), "CBoxLang");
    CBoxPlatform = named(new QComboBox(filter), "CBoxPlatform");
    CBoxLang->setMaxVisibleItems(9);
    CBoxPlatform->setMaxVisibleItems(11);
    // Where a list's accessible name is its current entry (Linux), the
    // description still tells the two lists apart.
    for (QComboBox *c : {CBoxLang, CBoxPlatform}) {
        const QString name = c == CBoxLang ? QStringLiteral("언어별 필터") : QStringLiteral("플랫폼별 필터");
        c->setAccessibleName(name);
        c->setAccessibleDescription(name);
    }
    // The filter label's mnemonic moves focus to the language list. The platform list has no label
    // of its own.
    LFilter->setBuddy(CBoxLang);
    f->addWidget(LFilter);
    // Both lists have stretch 1, so they split the strip's spare width evenly after the label.
    f->addWidget(CBoxLang, 1);
    f->addWidget(CBoxPlatform, 1);
    col->addWidget(filter);

    // The record list.
    DBGrid1 = named(new RecordGrid(PanelLeft), "DBGrid1");
    DBGrid1->setAccessibleName(QStringLiteral("정보 목록"));
    // The menu is a child of the grid, so it is destroyed with the grid. Nothing here shows it.
    PopupMenu1 = named(new QMenu(DBGrid1), "PopupMenu1");
    N1 = PopupMenu1->addAction(QStringLiteral("이 레코드의 정보 삭제"));
    N1->setObjectName(QStringLiteral("N1"));
    // Stretch 1 gives the grid all the height left under the fixed 88-pixel tabs and the 32-pixel
    // filter strip.
    col->addWidget(DBGrid1, 1);
    return PanelLeft;
}

QWidget *TFormMain::BuildRightPane()
{
    PanelRight = named(new QFrame(this), "PanelRight");
    auto *col = new QVBoxLayout(PanelRight);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Top strip: the class radios, the URL line and the title line.
    auto *top = new QWidget(PanelRight);
    top->setObjectName(QStringLiteral("PanelEditTop"));
    top->setFixedHeight(104);
    auto *topCol = new QVBoxLayout(top);
    topCol->setContentsMargins(4, 0, 4, 2);
    topCol->setSpacing(2);

    auto *groups = new QHBoxLayout;
    groups->setSpacing(6);
    GBLang = named(new QGroupBox(QStringLiteral("언어별"), top), "GBLang");
    GBPlatform = named(new QGroupBox(QStringLiteral("플랫폼별"), top), "GBPlatform");
    auto *gl = new QGridLayout(GBLang);
    auto *gp = new QGridLayout(GBPlatform);
    for (QGridLayout *grid : {gl, gp}) {
        grid->setContentsMargins(6, 0, 6, 0);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(0);
    }
    // Two lines, numbered column by column: odd numbers on top.
    for (int n = 1; n <= LangClassCount; ++n) {
        // Class numbers start at 1 and array slots at 0, so class n sits in RBLang[n - 1]. The
        // same numbering applies to RBPlatform below.
        RBLang[n - 1] = new QRadioButton(Vocabulary::LangLabel(n), GBLang);
        RBLang[n - 1]->setObjectName(QStringLiteral("RBLang%1").arg(n));
        // The row is (n + 1) % 2 and the column is (n - 1) / 2. For example n=1 gives row 0,
        // column 0; n=2 gives row 1, column 0; n=5 gives row 0, column 2.
        gl->addWidget(RBLang[n - 1], (n + 1) % 2, (n - 1) / 2);
    }
    for (int n = 1; n <= PlatformClassCount; ++n) {
        RBPlatform[n - 1] = new QRadioButton(Vocabulary::PlatformLabel(n), GBPlatform);
        RBPlatform[n - 1]->setObjectName(QStringLiteral("RBPlatform%1").arg(n));
        gp->addWidget(RBPlatform[n - 1], (n + 1) % 2, (n - 1) / 2);
    }
    // Each group starts with its first class checked, so a selection exists before any record is
    // loaded. The radios in one group box exclude each other, so at most one stays checked.
    RBLang[0]->setChecked(true);
    RBPlatform[0]->setChecked(true);
    groups->addWidget(GBLang);
    groups->addWidget(GBPlatform);
    groups->addStretch(1);
    topCol->addLayout(groups);

    auto *lines = new QGridLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setHorizontalSpacing(4);
    lines->setVerticalSpacing(2);
    LURL = label("LURL", QStringLiteral("출처/URL "), top);
    EditURL = named(new ByteLimitEdit(70, top), "EditURL");
    LURL->setBuddy(EditURL);
    BGo = button("BGo", QStringLiteral("Go"), QStyle::SP_ArrowForward, top);
    BGo->setFixedHeight(22);
    LTitle = label("LTitle", QStringLiteral("제목 Title"), top);
    EditTitle = named(new ByteLimitEdit(100, top), "EditTitle");
    LTitle->setBuddy(EditTitle);
    lines->addWidget(LURL, 0, 0);
    lines->addWidget(EditURL, 0, 1);
    lines->addWidget(BGo, 0, 2);
    lines->addWidget(LTitle, 1, 0);
    // The title spans columns 1 and 2, so its right edge lines up with the Go button above it.
    lines->addWidget(EditTitle, 1, 1, 1, 2);
    topCol->addLayout(lines);
    col->addWidget(top);

    // The note editor.
    SynEdit = named(new NoteEditor(PanelRight), "SynEdit");
    SynEdit->setAccessibleName(QStringLiteral("내용 편집기"));
    // The note editor takes all the height between the 104-pixel top strip and the 46-pixel bottom
    // strip.
    col->addWidget(SynEdit, 1);

    // Bottom strip: summary, registration time, highlight box, record
    // number; the buttons on the right.
    auto *bottom = new QWidget(PanelRight);
    bottom->setObjectName(QStringLiteral("PanelEditBottom"));
    bottom->setFixedHeight(46);
    auto *b = new QGridLayout(bottom);
    b->setContentsMargins(4, 2, 4, 2);
    b->setHorizontalSpacing(4);
    b->setVerticalSpacing(1);
    LSummary = label("LSummary", QStringLiteral("요약"), bottom);
    EditSummary = named(new ByteLimitEdit(70, bottom), "EditSummary");
    LSummary->setBuddy(EditSummary);
    auto *info = new QHBoxLayout;
    info->setSpacing(6);
    LRegDayCaption = label("LRegDayCaption", QStringLiteral("등록일시 : "), bottom);
    // Starts empty. The minimum width of 130 keeps the line from jumping when a time is shown.
    LRegDay = label("LRegDay", QString(), bottom);
    LRegDay->setMinimumWidth(130);
    CBSyntax = named(new QCheckBox(QStringLiteral("문법 하일라이트"), bottom), "CBSyntax");
    CBSyntax->setChecked(true);
    // Starts at "0" and is disabled, so the number shows greyed and cannot take focus. The text is
    // right-aligned within at least 60 pixels.
    LRec = label("LRec", QStringLiteral("0"), bottom);
    LRec->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LRec->setEnabled(false);
    LRec->setMinimumWidth(60);
    AccessibleValue::NameWithValue(LRec, QStringLiteral("레코드 번호"));
    AccessibleValue::NameWithValue(LRegDay, QStringLiteral("등록일시"));
    info->addWidget(LRegDayCaption);
    info->addWidget(LRegDay);
    info->addWidget(CBSyntax);
    info->addStretch(1);
    info->addWidget(LRec);
    BFirstLineToTitle = button("BFirstLineToTitle", QStringLiteral("첫줄로 제목"), QStyle::SP_ArrowUp, bottom);
    BOk = button("BOk", QStringLiteral("등록"), QStyle::SP_DialogSaveButton, bottom);
    BCancel = button("BCancel", QStringLiteral("취소"), QStyle::SP_DialogCancelButton, bottom);
    b->addWidget(LSummary, 0, 0);
    b->addWidget(EditSummary, 0, 1);
    b->addLayout(info, 1, 0, 1, 2);
    // Only column 1 stretches, so the summary edit takes the spare width and the buttons in column
    // 2 keep their size.
    b->setColumnStretch(1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    for (QPushButton *btn : {BFirstLineToTitle, BOk, BCancel}) {
        btn->setMinimumHeight(36);
        buttons->addWidget(btn);
    }
    // The buttons span both rows of column 2, beside the summary line and the info line. That is
    // why they can be 36 pixels tall inside the 46-pixel strip.
    b->addLayout(buttons, 0, 2, 2, 1);
    col->addWidget(bottom);
    return PanelRight;
}

void TFormMain::BuildStatusBar()
{
    auto *bar = named(new QStatusBar(this), "StatusBar1");
    bar->setFixedHeight(17);
    bar->setSizeGripEnabled(true);
    // Six panels, each a fixed 70 pixels wide, named StatusPanel1 to StatusPanel6 through i + 1.
    for (int i = 0; i < 6; ++i) {
        StatusPanels[i] = new QLabel(bar);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        StatusPanels[i]->setFixedWidth(70);
        StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        bar->addWidget(StatusPanels[i]);
    }
    IndexProgress = named(new QLabel(bar), "IndexProgress");
    IndexProgress->setAccessibleName(QString::fromUtf8("검색 색인"));
    // Hidden at first. As a permanent widget it sits at the right end of the bar, where temporary
    // status messages do not cover it.
    IndexProgress->hide();
    bar->addPermanentWidget(IndexProgress);
    SyncStatus = named(new QLabel(bar), "SyncStatus");
    SyncStatus->setAccessibleName(QString::fromUtf8("동기화"));
    // Also hidden at first. It follows the index label at the right end, so when both are shown
    // the sync state is the rightmost.
    SyncStatus->hide();
    bar->addPermanentWidget(SyncStatus);
    setStatusBar(bar);
}
