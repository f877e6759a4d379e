#pragma once
// The user's own git program, run in the sync folder. It runs without a
// terminal: it never asks for a password (GIT_TERMINAL_PROMPT=0, ssh in
// batch mode unless the user chose an ssh command of their own), and a
// command that takes longer than its time limit is stopped together with
// every process it started (its own process group); it also ends when the
// program that started it ends. The user's configuration, credential
// helpers and SSH keys work as in their shell.
//
// No file of the repository changes how git reads or writes a file: links
// are checked out as plain files (core.symlinks=false) and the folder's
// attributes are its own (.git/info/attributes, see sync/SyncFolder.h).
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

class Git {
public:
    inline static constexpr int TimeLimitMs = 60000;

    struct Result {
        bool ran = false; // started and ended by itself within the limit
        bool timedOut = false;
        bool stopped = false; // ended by Stop()
        int exitCode = -1;
        QByteArray out, err;
        bool Ok() const { return ran && exitCode == 0; }
    };

    explicit Git(const QString &folder);
    ~Git();

    Result Run(const QStringList &args) const { return Run(args, TimeLimitMs); }
    Result Run(const QStringList &args, int timeLimitMs) const;
    // With INPUT on git's standard input.
    Result Run(const QStringList &args, int timeLimitMs, const QByteArray &input) const;
    // What went wrong in a failed command, in the user's words.
    static QString Describe(const QStringList &args, const Result &r, int timeLimitMs = TimeLimitMs);
    // Stopping the commands of one folder from another thread, while the
    // folder allows it (a set-up its user cancels): Stop ends the command
    // running in FOLDER at once, with every process it started, and each
    // one started there afterwards fails at once. False (nothing stopped)
    // when FOLDER does not allow it now. AllowStop and EndStop frame the
    // part of the work that may be stopped; EndStop says whether a stop came.
    static void AllowStop(const QString &folder);
    static bool EndStop(const QString &folder);
    static bool Stop(const QString &folder);

    // Whether git can be started at all.
    static bool Available();
    static QString MissingMessage();

    // Reads objects through one `git cat-file --batch` kept running: the
    // object's bytes, or false (with *reason) when it cannot be read.
    bool ReadObject(const QString &sha, QByteArray *bytes, QString *reason) const;

    const QString &Folder() const { return folder_; }

private:
    // Only the commands that reach the remote need ssh's settings.
    void ChooseSsh() const;
    void Prepare(QProcess &p) const;

    QString folder_;
    mutable QProcessEnvironment env_;
    mutable bool sshChosen_ = false;
    mutable std::unique_ptr<QProcess> batch_;
};
