#pragma once
// The set-up of sync from the window: asks for the remote's address (a
// path, an SSH address or a hosted repository's address), sets up the sync
// folder and runs the first round (sync/Round.h, Sync::Init) on a thread of
// its own, with a busy bar meanwhile, and says the outcome in a box
// (widgets/Messages): what the round did, or git's reason.
//
// While the set-up runs, the window stays responsive but does not close
// (Cancel, Esc and the close box are turned away with a line saying why):
// the set-up either finishes or leaves nothing behind, and each git command
// stops by itself after its time limit. Destroyed anyway (the program
// ending), it waits for the set-up to end.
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

    QString dbPath_;
    std::unique_ptr<QThread> worker_;
};
