// Text stays readable under a dark desktop palette: wherever the windows fix
// a background colour (white cells and panels), the text on it is fixed too.
// Each region is grabbed and its text pixels must stand out clearly from the
// region's background.
#include "WindowSupport.h"
#include "app/Help.h"
#include "app/Main.h"
#include "app/Option.h"
#include "app/QuickPopup.h"
#include "app/Session.h"
#include "settings/Cmain.h"
#include "settings/G.h"
#include "store/RecordStore.h"

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTest>

namespace {

// A dark scheme as desktops ship it: light text on dark windows and fields.
QPalette darkPalette()
{
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(230, 230, 230);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Midlight, QColor(65, 65, 65));
    p.setColor(QPalette::Mid, QColor(40, 40, 40));
    p.setColor(QPalette::Dark, QColor(20, 20, 20));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    return p;
}

// The largest difference in lightness between a pixel of the region and
// the region's most frequent colour (its background).
int textContrast(QWidget *window, QWidget *child, const QRect &inChild)
{
    const QImage img = window->grab().toImage();
    const qreal dpr = img.devicePixelRatio();
    const QRect r(child->mapTo(window, inChild.topLeft()), inChild.size());
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[img.pixel(int(x * dpr), int(y * dpr))];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    const int bl = QColor(background).lightness();
    int contrast = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        contrast = qMax(contrast, qAbs(QColor(it.key()).lightness() - bl));
    return contrast;
}

// The text part of a check box or radio button, without its indicator.
QRect buttonText(QAbstractButton *b, bool radio)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    return b->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b);
}

QRect groupTitle(QGroupBox *g)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    return g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
}

constexpr int Clear = 100; // lightness steps between text and background

// With SCRIVEL_SHOT_DIR set (tests/shots.sh), each window is also saved as
// dark-<name>.png, and the whole screen as dark-screen-<name>.png.
void saveShot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("SCRIVEL_SHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(1000);
    window->grab().save(dir + QStringLiteral("/dark-%1.png").arg(name));
    QProcess::execute(
        QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), dir + QStringLiteral("/dark-screen-%1.png").arg(name)});
}

} // namespace

class TestDarkPalette : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString savedCwd_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(darkPalette());
        savedCwd_ = QDir::currentPath();
        CMain::SetProgramFolder(dir_.path());
        QDir::setCurrent(dir_.path());
        TFormMain::SetTrayAvailableOverride(1);
        G_STRUCT = {};
    }

    void cleanupTestCase()
    {
        QDir::setCurrent(savedCwd_);
        CMain::SetProgramFolder(QString());
        TFormMain::SetTrayAvailableOverride(-1);
    }

    // The white rows of the grid; the current row stays navy with white.
    void gridRows()
    {
        QVERIFY(CreateInfoDb(dir_.filePath(QStringLiteral("Scrivel.rdb")),
                             {{"Java", "Linux", "first title", QString(), "2024-01-01 10:00:00", QString(), "n"},
                              {"Java", "Linux", "second title", QString(), "2024-01-02 10:00:00", QString(), "n"}}));
        MessageRecorder msgs;
        TFormMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *vp = w.DBGrid1->viewport();
        for (int row : {0, 1}) {
            const QRect cell = w.DBGrid1->visualRect(w.Store()->ListModel()->index(row, 0));
            const QRect textPart(cell.left(), cell.top(), qMin(cell.width(), 120), cell.height());
            QVERIFY2(textContrast(&w, vp, textPart) > Clear, qPrintable(QStringLiteral("row %1").arg(row)));
        }
        QVERIFY(msgs.shown.isEmpty());
        saveShot(&w, QStringLiteral("main"));
    }

    // Every caption on the white panel of the options dialog, and the sync
    // row below it.
    void optionDialogCaptions()
    {
        Session session;
        session.Open();
        TFormOption d(&session);
        d.EditSyncRemote->setText(QStringLiteral("git@github.com:me/scrivel-notes.git")); // as after a set-up
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(textContrast(&d, d.CBAutoStart, buttonText(d.CBAutoStart, false)) > Clear);
        for (QRadioButton *rb : d.findChildren<QRadioButton *>())
            QVERIFY2(textContrast(&d, rb, buttonText(rb, true)) > Clear, qPrintable(rb->objectName()));
        for (QGroupBox *g : d.findChildren<QGroupBox *>())
            QVERIFY2(textContrast(&d, g, groupTitle(g)) > Clear, qPrintable(g->objectName()));
        for (QWidget *w : std::initializer_list<QWidget *>{d.LSync, d.EditSyncRemote, d.BSyncSetup, d.SpinSyncMinutes})
            QVERIFY2(textContrast(&d, w, w->rect().adjusted(3, 3, -3, -3)) > Clear, qPrintable(w->objectName()));
        saveShot(&d, QStringLiteral("option"));
    }

    // The quick-search popup: its field and its results.
    void quickPopup()
    {
        const QString db = dir_.filePath(QStringLiteral("quick.rdb"));
        QVERIFY(CreateInfoDb(db,
                             {{"Java", "Linux", "스레드 풀 thread pool", "s", "2024-01-01 10:00:00", QString(),
                               "ExecutorService pool;\r\npool.shutdown();"}}));
        QuickPopup p(db);
        p.Summon(QStringLiteral("pool"), true);
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        QTRY_COMPARE(p.ListHits->topLevelItemCount(), 1);
        QVERIFY(textContrast(&p, p.EditWord, p.EditWord->rect().adjusted(3, 3, -30, -3)) > Clear);
        const QRect row = p.ListHits->visualItemRect(p.ListHits->topLevelItem(0));
        QVERIFY(textContrast(&p, p.ListHits->viewport(), row.adjusted(0, 0, -row.width() / 2, 0)) > Clear);
        saveShot(&p, QStringLiteral("quick"));
    }

    // The help window's footer and its text.
    void helpWindowFooter()
    {
        TFormHelp h;
        h.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h));
        for (QLabel *l : {h.Label1, h.Label2, h.Label4})
            QVERIFY2(textContrast(&h, l, l->rect()) > Clear, qPrintable(l->objectName()));
        QVERIFY(textContrast(&h, h.SynEdit1, QRect(40, 0, 300, 60)) > Clear);
        saveShot(&h, QStringLiteral("help"));
    }
};

QTEST_MAIN(TestDarkPalette)
#include "tst_darkpalette.moc"
