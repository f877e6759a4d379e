/*
 * Builds a dialog that takes a remote address, runs Sync::Init for the collection on a QThread it
 * owns, and reports the outcome. BStartClick starts the worker. The worker's finished handler
 * clears worker_ and then calls Finished. Running() is just whether worker_ exists, and
 * ShowRunning keeps the field, buttons and busy bar in step with it. Every cancel goes through
 * reject to Sync::StopInit, and stopping_ records an accepted stop so that Finished can close
 * without a word.
 */
#include "app/SyncSetup.h"

#include "widgets/Fonts.h"
#include "widgets/Messages.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

constexpr int DialogWidth = 480;

const char *const WaitLine =
    "첫 동기화가 진행 중이라 멈출 수 없습니다. 끝날 때까지 기다려 주세요 (git 명령은 1분이 지나면 스스로 멈춥니다).";

} // namespace

SyncSetupDialog::SyncSetupDialog(const QString &dbPath, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      dbPath_(dbPath)
{
    setObjectName(QStringLiteral("SyncSetup"));
    setWindowTitle(QStringLiteral("동기화 설정"));
    setFont(Fonts::UiPixels(12));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto *label = new QLabel(QStringLiteral("원격 저장소 주소(&A):"), this);
    label->setObjectName(QStringLiteral("LRemote"));
    layout->addWidget(label);
    EditRemote = new QLineEdit(this);
    EditRemote->setObjectName(QStringLiteral("EditRemote"));
    EditRemote->setAccessibleName(QStringLiteral("원격 저장소 주소"));
    EditRemote->setPlaceholderText(QStringLiteral("/media/usb/scrivel.git"));
    label->setBuddy(EditRemote);
    layout->addWidget(EditRemote);

    auto *hint = new QLabel(QStringLiteral("경로(/media/usb/scrivel.git), SSH 주소(me@server:scrivel.git) 또는 호스팅 "
                                           "저장소의 주소(git@github.com:me/scrivel-notes.git). 빈 저장소이거나 다른 "
                                           "컴퓨터에서 이미 동기화를 설정한 저장소여야 합니다."),
                            this);
    hint->setObjectName(QStringLiteral("LHint"));
    hint->setWordWrap(true);
    EditRemote->setAccessibleDescription(hint->text());
    layout->addWidget(hint);

    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setAccessibleName(QStringLiteral("동기화 설정 진행"));
    Progress->setRange(0, 0); // busy: Init reports no steps
    Progress->setTextVisible(false);
    Progress->setVisible(false);
    layout->addWidget(Progress);

    LState = new QLabel(this);
    LState->setObjectName(QStringLiteral("LState"));
    LState->setWordWrap(true);
    LState->setFocusPolicy(Qt::TabFocus); // read by a screen reader in the tab order
    layout->addWidget(LState);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BStart = new QPushButton(QStringLiteral("설정"), this);
    BStart->setObjectName(QStringLiteral("BStart"));
    BStart->setAccessibleName(QStringLiteral("동기화 설정 시작"));
    BStart->setDefault(true);
    // Start stays disabled until the trimmed address is non-empty; the textChanged handler and
    // ShowRunning both recompute this and also keep it off while a worker runs.
    BStart->setEnabled(false);
    BCancel = new QPushButton(QStringLiteral("취소"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    BCancel->setAccessibleName(QStringLiteral("취소"));
    BCancel->setAutoDefault(false);
    buttons->addWidget(BStart);
    buttons->addWidget(BCancel);
    layout->addLayout(buttons);

    connect(EditRemote, &QLineEdit::textChanged, this,
            [this](const QString &text) { BStart->setEnabled(!Running() && !text.trimmed().isEmpty()); });
    connect(BStart, &QPushButton::clicked, this, &SyncSetupDialog::BStartClick);
    connect(BCancel, &QPushButton::clicked, this, &SyncSetupDialog::reject);

    setFixedWidth(DialogWidth);
    LState->setVisible(false);
}

SyncSetupDialog::~SyncSetupDialog()
{
    // Only when the program ends meanwhile.
    if (worker_) {
        // Once the first round runs, StopInit may not stop it; wait then blocks until the round
        // ends by itself, because a running QThread must not be destroyed.
        Sync::StopInit(dbPath_);
        worker_->wait();
    }
}

void SyncSetupDialog::ShowRunning(bool running)
{
    Progress->setVisible(running);
    EditRemote->setReadOnly(running);
    BStart->setEnabled(!running && !EditRemote->text().trimmed().isEmpty());
    BCancel->setEnabled(true);
    LState->setVisible(running);
    ShowState(running ? QStringLiteral("설정하는 중입니다: 동기화 폴더를 만들고 처음 동기화합니다.") : QString());
}

void SyncSetupDialog::ShowState(const QString &text)
{
    LState->setText(text);
    LState->setAccessibleName(text);
}

void SyncSetupDialog::BStartClick()
{
    const QString remote = EditRemote->text().trimmed();
    if (Running() || remote.isEmpty())
        return;
    auto outcome = std::make_shared<Sync::Outcome>();
    // The outcome is shared by both lambdas: the worker writes it, and the finished handler reads
    // it on the dialog's thread.
    worker_.reset(QThread::create([db = dbPath_, remote, outcome]() { *outcome = Sync::Init(db, remote); }));
    connect(worker_.get(), &QThread::finished, this, [this, remote, outcome]() {
        // finished comes from the worker just before it ends, so wait lets it stop fully before
        // deletion; clearing worker_ first makes Running() false for ShowRunning.
        worker_->wait();
        worker_.reset();
        Finished(remote, *outcome);
    });
    // Reset for each start, so a stop asked in an earlier run cannot make this one close silently.
    stopping_ = false;
    ShowRunning(true);
    // The focus leaves the field and the disabled button for the state line.
    LState->setFocus(Qt::OtherFocusReason);
    worker_->start();
}

QString SyncSetupDialog::OutcomeText(const QString &remote, const Sync::Outcome &outcome, bool folderSetUp,
                                     const QString &fileSyncWarning)
{
    QString text;
    // Three cases: success names the remote and the round's summary; a failure with a folder in
    // place says changes go next time; any other failure says nothing was set up.
    if (outcome.ok) {
        text = QStringLiteral("동기화를 설정했습니다: %1\n").arg(remote) + Sync::Summary(outcome.counts);
    } else if (folderSetUp) {
        text = QStringLiteral("동기화 폴더를 설정했지만 첫 동기화를 마치지 못했습니다: %1\n바뀐 내용은 다음 동기화 "
                              "때 보냅니다.\n")
                   .arg(outcome.message);
    } else {
        text = QStringLiteral("동기화를 설정하지 못했습니다: %1\n").arg(outcome.message);
    }
    for (const QString &notice : outcome.notices)
        text += notice + u'\n';
    if (folderSetUp && !fileSyncWarning.isEmpty())
        text += fileSyncWarning + u'\n';
    // The final trim drops the newline the last appended line leaves.
    return text.trimmed();
}

void SyncSetupDialog::Finished(const QString &remote, const Sync::Outcome &outcome)
{
    ShowRunning(false);
    // Read from disk rather than from the outcome, since a failed first round may still have left
    // the folder set up.
    const bool folderSetUp = Sync::Configured(dbPath_);
    if (stopping_ && !outcome.ok && !folderSetUp) {
        // Stopped as asked: nothing to say, nothing left.
        QDialog::reject();
        return;
    }
    const QString text = OutcomeText(remote, outcome, folderSetUp, Sync::FileSyncWarning(dbPath_));
    // This is emitted whenever a folder exists, also after a failed round, with the address read
    // back from the collection.
    if (folderSetUp)
        emit SetUp(Sync::RemoteAddress(dbPath_));
    if (outcome.ok)
        Msg::Notice(this, text);
    else
        Msg::Warning(this, text);
    if (folderSetUp) {
        accept();
        return;
    }
    // Nothing was set up: the address can be mended and tried again.
    EditRemote->setFocus(Qt::OtherFocusReason);
    EditRemote->selectAll();
}

void SyncSetupDialog::reject()
{
    if (Running()) {
        if (stopping_)
            return;
        // A false result means the first round has begun; the dialog stays open with WaitLine, and
        // a later cancel asks again because stopping_ stays false.
        if (Sync::StopInit(dbPath_)) {
            stopping_ = true;
            BCancel->setEnabled(false);
            ShowState(QStringLiteral("멈추는 중입니다…"));
        } else {
            ShowState(QString::fromUtf8(WaitLine));
        }
        return;
    }
    QDialog::reject();
}

void SyncSetupDialog::closeEvent(QCloseEvent *event)
{
    if (Running()) {
        // While running, the close box is refused and treated as a cancel; the dialog closes
        // later, from Finished.
        event->ignore();
        reject();
        return;
    }
    QDialog::closeEvent(event);
}
