#include "app/ImportDialog.h"

#include "importers/Import.h"
#include "settings/G.h"
#include "store/SearchIndex.h"
#include "store/Sqlite.h"
#include "store/UserText.h"
#include "store/Vocabulary.h"
#include "widgets/Fonts.h"
#include "widgets/Messages.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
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
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ImportDialog::ShowProgress(int permille)
{
    Progress->setValue(permille);
    // The bar moves while the source is read on this thread; no input is
    // taken meanwhile, so nothing else starts.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool ImportDialog::Prepare()
{
    Import::Options o = importOptions();
    o.dryRun = true;
    o.progress = [this](int permille) { ShowProgress(permille); };
    // Duplicates are looked up in the collection as it is, read-only.
    SqliteDb db;
    SqliteDb *lookup = db.Open(dbPath_, SqliteDb::Mode::ReadOnly, 0) ? &db : nullptr;
    Import::Report report;
    QString error;
    const bool ok = Import::Preview(lookup, source_, o, &report, &error);
    Progress->setValue(0);
    if (!ok) {
        Preview->setPlainText(error + u'\n' + UserText::Msg("가져올 수 없습니다."));
        return false;
    }
    Preview->setPlainText(Import::PreviewText(report, true));
    BImport->setEnabled(report.records > 0);
    return true;
}

void ImportDialog::BImportClick()
{
    BImport->setEnabled(false);
    BCancel->setEnabled(false);
    Import::Options o = importOptions();
    // The source was read for the preview: the writing fills the whole bar.
    o.progress = [this](int permille) { ShowProgress(std::max(0, permille - 500) * 2); };
    // The collection's search index follows the records added.
    const std::unique_ptr<SearchIndex> index = SearchIndex::OpenExisting(dbPath_);
    o.index = index.get();
    SqliteDb db;
    Import::Report report;
    QString error;
    bool ok = db.Open(dbPath_, SqliteDb::Mode::ReadWriteCreate, 0);
    if (!ok)
        error = UserText::Msg("데이터베이스를 열 수 없습니다: %1").arg(db.LastError());
    else
        ok = Import::Store(db, source_, o, &report, &error);
    db.Close();
    Progress->setValue(0);
    BCancel->setEnabled(true);
    if (!ok) {
        Msg::Warning(this, error + u'\n' + UserText::Msg("아무것도 추가하지 않았습니다."));
        BImport->setEnabled(true);
        return;
    }
    added_ = report.records;
    accept();
}

int ShowImportDialog(QWidget *owner, const QString &source, const QString &dbPath)
{
    auto dialog = std::make_unique<ImportDialog>(source, dbPath, owner);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show(); // the progress bar shows while the preview reads
    dialog->Prepare();
    return dialog->exec() == QDialog::Accepted ? dialog->Added() : 0;
}
