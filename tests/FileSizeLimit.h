#pragma once
// While a FileSizeLimit lives, no regular file of this process can grow:
// every write fails as on a full disk (EFBIG; SIGXFSZ is ignored so the
// process lives on).
#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    FileSizeLimit()
    {
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        oldLimit_ = r.rlim_cur;
        r.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit()
    {
        rlimit r{};
        getrlimit(RLIMIT_FSIZE, &r);
        r.rlim_cur = oldLimit_;
        setrlimit(RLIMIT_FSIZE, &r);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlim_t oldLimit_;
    void (*oldHandler_)(int);
};
