#include "app/ImportDialog.h"

#include "importers/Import.h"
#include "settings/G.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"
#include "store/Vocabulary.h"
#include "widgets/Fonts.h"
#include "widgets/Messages.h"
#include "store/UserText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

Import::Options importOptions()
{
    // Every record takes the options dialog's default platform class; a
    // record whose source names no known language takes "기타".
    Import::Options o;
    o.platform = Vocabulary::PlatformValue(G_STRUCT.iPlatform);
    return o;
}

// What one run of the work gives back to the dialog.
struct Outcome {
    bool ok = false;
    Import::Report report;
    QString error;
};

} // namespace

ImportDialog::ImportDialog(const QString &source, const QString &dbPath, QWidget *owner)
    : QDialog(owner), source_(source), dbPath_(dbPath)
{
    setWindowTitle(UserText::Msg("가져오기"));
    setObjectName(QStringLiteral("ImportDialog"));
    setAccessibleName(UserText::Msg("가져오기"));
    setFont(Fonts::UiPixels(12));

    Preview = new QPlainTextEdit(this);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setAccessibleName(UserText::Msg("가져오기 미리 보기"));
    Preview->setReadOnly(true);
    Preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setAccessibleName(UserText::Msg("진행"));
    Progress->setRange(0, 1000);
    Progress->setTextVisible(false);
    BImport = new QPushButton(UserText::Msg("가져오기"), this);
    BImport->setObjectName(QStringLiteral("BImport"));
    BImport->setAccessibleName(BImport->text());
    BCancel = new QPushButton(UserText::Msg("취소"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    BCancel->setAccessibleName(BCancel->text());
    BImport->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Progress, 1);
    buttons->addWidget(BImport);
    buttons->addWidget(BCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Preview, 1);
    layout->addLayout(buttons);
    // Fits a 1366x768 screen at scale 1.5 with room for the frame.
    resize(600, 420);

    connect(BImport, &QPushButton::clicked, this, &ImportDialog::BImportClick);
    connect(BCancel, &QPushButton::clicked, this, &ImportDialog::reject);
}

ImportDialog::~ImportDialog()
{
    if (worker_ && storing_)
        worker_->wait();
}

void ImportDialog::RunOffThread(std::function<void()> work, std::function<void()> done)
{
    worker_ = QThread::create(std::move(work));
    // The thread object outlives a dialog that left its preview.
    connect(worker_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &QThread::finished, this, [this, done = std::move(done)]() {
        worker_ = nullptr;
        storing_ = false;
        Progress->setValue(0);
        done();
    });
    worker_->start();
}

std::function<void(int)> ImportDialog::BarReport(int (*scale)(int))
{
    // Each new value once, delivered on the bar's thread while the bar is there.
    return [bar = QPointer<QProgressBar>(Progress), scale, last = -1](int permille) mutable {
        const int value = scale(permille);
        if (value == last)
            return;
        last = value;
        QMetaObject::invokeMethod(
            qApp,
            [bar, value]() {
                if (bar)
                    bar->setValue(value);
            },
            Qt::QueuedConnection);
    };
}

void ImportDialog::Prepare()
{
    BImport->setEnabled(false);
    Import::Options o = importOptions();
    o.dryRun = true;
    o.progress = BarReport([](int permille) { return permille; });
    auto outcome = std::make_shared<Outcome>();
    RunOffThread(
        [o, outcome, source = source_, dbPath = dbPath_]() {
            // Duplicates are looked up in the collection as it is, read-only.
            SqliteDb db;
            SqliteDb *lookup = db.Open(dbPath, SqliteDb::Mode::ReadOnly, 0) ? &db : nullptr;
            outcome->ok = Import::Preview(lookup, source, o, &outcome->report, &outcome->error);
        },
        [this, outcome]() {
            if (!outcome->ok) {
                Preview->setPlainText(outcome->error + u'\n' + UserText::Msg("가져올 수 없습니다."));
                return;
            }
            Preview->setPlainText(Import::PreviewText(outcome->report, true));
            BImport->setEnabled(outcome->report.records > 0);
        });
}

void ImportDialog::BImportClick()
{
    if (worker_)
        return;
    BImport->setEnabled(false);
    BCancel->setEnabled(false);
    Import::Options o = importOptions();
    // The source was read for the preview: the writing fills the whole bar.
    o.progress = BarReport([](int permille) { return std::max(0, permille - 500) * 2; });
    storing_ = true;
    auto outcome = std::make_shared<Outcome>();
    RunOffThread(
        [o, outcome, source = source_, dbPath = dbPath_]() mutable {
            // The collection's search index follows the records added; its
            // connection belongs to this thread.
            const std::unique_ptr<SearchIndex> index = SearchIndex::OpenExisting(dbPath);
            o.index = index.get();
            SqliteDb db;
            if (!db.Open(dbPath, SqliteDb::Mode::ReadWriteCreate, 0))
                outcome->error = UserText::Msg("데이터베이스를 열 수 없습니다: %1").arg(db.LastError());
            else
                outcome->ok = Import::Store(db, source, o, &outcome->report, &outcome->error);
            db.Close();
        },
        [this, outcome]() {
            BCancel->setEnabled(true);
            if (!outcome->ok) {
                Msg::Warning(this, outcome->error + u'\n' + UserText::Msg("아무것도 추가하지 않았습니다."));
                BImport->setEnabled(true);
                return;
            }
            added_ = outcome->report.records;
            accept();
        });
}

void ImportDialog::reject()
{
    // The preview's reading may be left; a store runs to its end.
    if (storing_)
        return;
    QDialog::reject();
}

void ImportDialog::closeEvent(QCloseEvent *e)
{
    if (storing_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

int ShowImportDialog(QWidget *owner, const QString &source, const QString &dbPath)
{
    auto dialog = std::make_unique<ImportDialog>(source, dbPath, owner);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->Prepare(); // the progress bar moves while the preview reads
    return dialog->exec() == QDialog::Accepted ? dialog->Added() : 0;
}
