#pragma once
// The set-up of sync from the window: asks for the remote's address (a
// path, an SSH address or a hosted repository's address), sets up the sync
// folder and runs the first round (sync/Round.h, Sync::Init) on a thread of
// its own, with a busy bar meanwhile, and says the outcome in a box
// (widgets/Messages): what the round did, or git's reason.
//
// While the set-up runs, the window stays responsive. Cancel (also Esc and
// the close box) stops it as long as its first round has not begun: the
// dialog then closes and nothing is left of the set-up. Once the first round
// runs, it is not stopped (a round ends by itself: each git command within
// its time limit), and a line says so. Destroyed meanwhile (the program
// ending), the dialog stops the set-up where it can and waits for its end.
#include "sync/Round.h"

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QThread;

class SyncSetupDialog : public QDialog {
    Q_OBJECT
public:
    // dbPath: the collection to set up.
    explicit SyncSetupDialog(const QString &dbPath, QWidget *owner = nullptr);
    ~SyncSetupDialog() override;

    QLineEdit *EditRemote = nullptr;
    QPushButton *BStart = nullptr; // "설정"
    QPushButton *BCancel = nullptr;
    QProgressBar *Progress = nullptr;
    QLabel *LState = nullptr;

    bool Running() const { return worker_ != nullptr; }

    // The text of the box that reports an outcome.
    static QString OutcomeText(const QString &remote, const Sync::Outcome &outcome, bool folderSetUp,
                               const QString &fileSyncWarning);

signals:
    // The sync folder is set up now (the first round may have failed after
    // it): the remote to show, and the collection may hold new records.
    void SetUp(const QString &remote);

public slots:
    void BStartClick();
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Finished(const QString &remote, const Sync::Outcome &outcome);
    void ShowRunning(bool running);
    void ShowState(const QString &text);

    QString dbPath_;
    std::unique_ptr<QThread> worker_;
    bool stopping_ = false;
};
