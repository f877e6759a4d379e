#pragma once
// The system-wide named lock that keeps a second plain start out.
// On this desktop it is an advisory lock (flock) on a file of that name in
// the user's runtime folder; the system frees it when the process ends,
// however it ends, and another user's lock never blocks this user.
#include <QString>

// The lock's name for the program: the window holds it while it runs and
// says in it which collection it has open (Describe), and a sync round on
// that collection holds it too, so that the two never run at the same time
// on one collection.
inline constexpr const char *ProgramInstanceName = "Scrivel_WrittenBy_Tormadek_V1";

class InstanceLock {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    Result Acquire(const QString &name);
    void Release();
    bool Held() const { return fd_ >= 0; }
    // While held: TEXT in the lock's file, for others to read with Holder().
    bool Describe(const QString &text);
    // What the holder of the lock NAME wrote with Describe; empty when
    // nothing (or never held). A holder that ended leaves its text behind:
    // the text says nothing about whether the lock is held now.
    static QString Holder(const QString &name);

    // The file that stands for the lock name.
    static QString LockPath(const QString &name);

private:
    int fd_ = -1;
};
