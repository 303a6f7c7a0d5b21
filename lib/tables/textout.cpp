#include "tables/textout.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

#include "frame/frame.h"
#include "stream/field.h"

// ---- Output files that are complete or absent ----
//
// The files being written are kept in a small table that the signal
// handler reads: each entry names what a failure must undo (a temporary to
// remove, an in-place file to empty or remove). An entry is filled while
// the signals are blocked in the thread that fills it and published by one
// atomic store; the handler takes it by an atomic exchange, so that an
// entry is undone once, by the handler or by the program, never by both.

namespace {

struct Pending {
    std::atomic<int> kind{0};  // 0: free, else an OutputFile::Kind
    int fd = -1;               // the open file (EMPTIED)
    dev_t dev = 0;             // the file that the name must still name
    ino_t ino = 0;
    char name[PATH_MAX + 1] = {0};  // the temporary, or F (CREATED)
};

constexpr int slot_count = 8;
Pending pending[slot_count];
std::atomic<int> slots_used{0};

// The signals asked for by users and by the system's limits, and the other
// signals whose default action ends the program (a CPU-time limit sends
// SIGXCPU; Ctrl-\ sends SIGQUIT).
const int caught_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE, SIGXFSZ,
                              SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2};
constexpr int caught_count = sizeof caught_signals / sizeof caught_signals[0];
struct sigaction previous[caught_count];
bool caught[caught_count];

// Undoes entry p if it is still pending: only async-signal-safe calls.
void undo(Pending &p) {
    int kind = p.kind.exchange(0);
    if (kind == OutputFile::EMPTIED) {
        if (ftruncate(p.fd, 0) != 0) {
            // Nothing more can be done about it.
        }
    } else if (kind == OutputFile::TEMPORARY || kind == OutputFile::CREATED) {
        // The name is removed only while it still names the program's file.
        struct stat st;
        if (lstat(p.name, &st) == 0 && st.st_dev == p.dev &&
            st.st_ino == p.ino)
            unlink(p.name);
    }
}

// The thread that opened the files, the one that writes them.
pthread_t writer;

extern "C" void on_fatal_signal(int sig) {
    // Undone in the writing thread only: elsewhere a write under way could
    // still extend an in-place file after it has been emptied. There the
    // signal is handled between two writes, and none follows.
    if (!pthread_equal(pthread_self(), writer)) {
        pthread_kill(writer, sig);
        return;
    }
    for (Pending &p : pending) undo(p);
    // The default action, so that the exit status tells the signal.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
}

// The caught signals blocked in the calling thread for its lifetime.
struct SignalsBlocked {
    sigset_t old;
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : caught_signals) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// The handler goes in for every caught signal that is not ignored, from
// the first pending file to the last; then the old dispositions return.
void catch_signals() {
    for (int k = 0; k < caught_count; k++) {
        struct sigaction now;
        caught[k] = false;
        if (sigaction(caught_signals[k], nullptr, &now) != 0) continue;
        if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_fatal_signal;
        sigemptyset(&sa.sa_mask);
        for (int s : caught_signals) sigaddset(&sa.sa_mask, s);
        if (sigaction(caught_signals[k], &sa, &previous[k]) == 0)
            caught[k] = true;
    }
}

void release_signals() {
    for (int k = 0; k < caught_count; k++)
        if (caught[k]) sigaction(caught_signals[k], &previous[k], nullptr);
}

// Takes a free entry for a file (signals blocked by the caller).
int take_slot(int kind, int fd, const struct stat &st, const char *name) {
    for (int k = 0; k < slot_count; k++) {
        Pending &p = pending[k];
        if (p.kind.load() != 0) continue;
        if (slots_used.fetch_add(1) == 0) {
            writer = pthread_self();
            catch_signals();
        }
        p.fd = fd;
        p.dev = st.st_dev;
        p.ino = st.st_ino;
        size_t n = strlen(name);
        if (n > PATH_MAX) n = PATH_MAX;
        memcpy(p.name, name, n);
        p.name[n] = '\0';
        p.kind.store(kind);
        return k;
    }
    return -1;
}

void give_back_slot(int k) {
    if (k < 0) return;
    undo(pending[k]);
    if (slots_used.fetch_sub(1) == 1) release_signals();
}

// Clears an entry without undoing it (the file is complete).
void settle_slot(int k) {
    if (k < 0) return;
    pending[k].kind.store(0);
    if (slots_used.fetch_sub(1) == 1) release_signals();
}

}  // namespace

static OutputFile *unfinished[slot_count];

void discard_unfinished_files() {
    for (OutputFile *&f : unfinished)
        if (f) f->discard();
}

[[noreturn]] static void open_failed(const char *path, int err) {
    dief("%s: cannot open %s for writing: %s\n", program_name, path,
         strerror(err));
}

// "<program>: cannot open F for writing: a file of another user (uid U) <why>".
[[noreturn]] static void refused(const char *path, const char *what,
                                 uid_t owner, const char *why) {
    dief("%s: cannot open %s for writing: %s of another user (uid %lu) %s\n",
         program_name, path, what, (unsigned long)owner, why);
}

// The folder part of a path ("" for a bare name) and what follows it.
static std::string folder_of(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? std::string(path, (size_t)(slash - path) + 1) : "";
}

// A temporary name in the folder of `path`, made and opened exclusively:
// ".NAME.XXXXXX", NAME cut short (at a character's start) where the folder
// takes no name that long. -1 with errno when the folder takes none.
static int make_temporary(const char *path, std::string *temp) {
    std::string folder = folder_of(path);
    std::string base = path + folder.size();
    long name_max = pathconf(folder.empty() ? "." : folder.c_str(),
                             _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    size_t room = (size_t)name_max > 8 ? (size_t)name_max - 8 : 0;
    if (base.size() > room) {
        size_t n = room;
        while (n > 0 && ((unsigned char)base[n] & 0xC0) == 0x80) n--;
        base.resize(n);
    }
    std::string name = folder + "." + base + ".XXXXXX";
    std::vector<char> t(name.begin(), name.end());
    t.push_back('\0');
    int fd = mkostemp(t.data(), O_CLOEXEC);
    if (fd >= 0) *temp = t.data();
    return fd;
}

// Whether the owner of a file in a folder is one that the kernel's
// protection of sticky folders trusts: the user, or the folder's owner.
static bool trusted_owner(uid_t owner, const struct stat &folder) {
    return owner == geteuid() || owner == folder.st_uid;
}
static bool sticky_shared(const struct stat &folder) {
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & (S_IWGRP | S_IWOTH));
}

// Refuses what a file of another user in a shared sticky folder would
// receive: the path's last component as it stands, or (resolved) the file
// a symbolic link leads to.
static void refuse_untrusted(const char *path, const std::string &folder,
                             const struct stat &st) {
    struct stat fs;
    if (stat(folder.empty() ? "." : folder.c_str(), &fs) != 0) return;
    if (sticky_shared(fs) && !trusted_owner(st.st_uid, fs))
        refused(path, "a file", st.st_uid,
                "in a folder with the sticky bit that others may write to");
}

// The descriptor that a name of one of the program's own descriptors
// (/dev/stdout, /dev/stderr, /dev/fd/N) stands for, or -1. Such a file is
// written where the descriptor stands, as the shell's redirections would
// have it: opening the name anew would start a regular file behind it over
// from its beginning, over what others wrote there before.
static int given_descriptor(const char *path) {
    if (strcmp(path, "/dev/stdout") == 0) return 1;
    if (strcmp(path, "/dev/stderr") == 0) return 2;
    if (strncmp(path, "/dev/fd/", 8) != 0) return -1;
    const char *d = path + 8;
    long n = 0;
    if (!*d) return -1;
    for (; *d; d++) {
        if (*d < '0' || *d > '9' || n > 1000000) return -1;
        n = n * 10 + (*d - '0');
    }
    return (int)n;
}

OutputFile::OutputFile(const char *path) : path_(path) {
    static bool cleanup_set = false;
    if (!cleanup_set) atexit(discard_unfinished_files);
    cleanup_set = true;

    int given = given_descriptor(path);
    if (given >= 0) {
        int flags = fcntl(given, F_GETFL);
        if (flags < 0) open_failed(path, errno);
        if ((flags & O_ACCMODE) == O_RDONLY) open_failed(path, EBADF);
        fd_ = fcntl(given, F_DUPFD_CLOEXEC, 3);
        if (fd_ < 0) open_failed(path, errno);
        return;
    }

    std::string folder = folder_of(path);
    struct stat st;
    bool absent = false;
    if (lstat(path, &st) != 0) {
        if (errno != ENOENT || !*path) open_failed(path, errno);
        absent = true;
    }
    // A name ending in '/' names a folder, never a file.
    if (folder.size() == strlen(path)) open_failed(path, absent ? ENOENT : EISDIR);
    struct stat fs;
    if (stat(folder.empty() ? "." : folder.c_str(), &fs) != 0)
        open_failed(path, errno);
    if (!absent && S_ISDIR(st.st_mode)) open_failed(path, EISDIR);
    // The regular file standard output is sent to (prog F > F, or F
    // /dev/stdout): one of the two outputs would replace the other.
    struct stat so, sp;
    if (!absent && fstat(1, &so) == 0 && S_ISREG(so.st_mode) &&
        stat(path, &sp) == 0 && sp.st_dev == so.st_dev && sp.st_ino == so.st_ino)
        dief("%s: cannot open %s for writing: it is the file standard output "
             "goes to, and the two outputs cannot share it\n",
             program_name, path);

    SignalsBlocked blocked;
    if (!absent && S_ISLNK(st.st_mode)) {
        // Followed only when it is the user's own or the folder owner's.
        if (!trusted_owner(st.st_uid, fs))
            refused(path, "a symbolic link", st.st_uid,
                    sticky_shared(fs) ? "in a folder with the sticky bit that "
                                        "others may write to is not followed"
                                      : "is not followed");
        do fd_ = open(path, O_WRONLY | O_CLOEXEC);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0 && errno == ENOENT) {
            do fd_ = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            while (fd_ < 0 && errno == EINTR);
        }
        if (fd_ < 0) open_failed(path, errno);
        struct stat to;
        if (fstat(fd_, &to) != 0) open_failed(path, errno);
        if (S_ISDIR(to.st_mode)) open_failed(path, EISDIR);
        if (S_ISREG(to.st_mode)) {
            char *real = realpath(path, nullptr);
            if (real) {
                refuse_untrusted(path, folder_of(real), to);
                free(real);
            }
            kind_ = EMPTIED;
        }
    } else if (!absent && !S_ISREG(st.st_mode)) {
        // A FIFO or a device: written as it is.
        refuse_untrusted(path, folder, st);
        do fd_ = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) open_failed(path, errno);
    } else {
        if (!absent) {
            refuse_untrusted(path, folder, st);
            if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)
                open_failed(path, errno);
        }
        bool replaceable =
            absent || (st.st_nlink == 1 && st.st_uid == geteuid());
        std::string temp;
        if (replaceable) {
            fd_ = make_temporary(path, &temp);
            if (fd_ < 0 && errno != EACCES && errno != EROFS)
                open_failed(path, errno);
        }
        if (fd_ >= 0) {
            mode_t mask = umask(0);
            umask(mask);
            mode_t mode = absent ? 0666 & ~mask : st.st_mode & 0777;
            if (fchmod(fd_, mode) != 0) { /* the temporary stays private */ }
            struct stat made;
            if (fstat(fd_, &made) != 0) made = st;
            kind_ = TEMPORARY;
            slot_ = take_slot(kind_, fd_, made, temp.c_str());
            temp_name_ = temp;
        } else if (absent) {
            do fd_ = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW |
                                    O_CLOEXEC, 0666);
            while (fd_ < 0 && errno == EINTR);
            if (fd_ < 0) open_failed(path, errno);
            kind_ = CREATED;
        } else {
            // In place: opened without truncation, checked to be the file
            // that was looked at, and only then emptied.
            do fd_ = open(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
            while (fd_ < 0 && errno == EINTR);
            if (fd_ < 0) open_failed(path, errno);
            struct stat now;
            if (fstat(fd_, &now) != 0) open_failed(path, errno);
            if (now.st_dev != st.st_dev || now.st_ino != st.st_ino)
                dief("%s: cannot open %s for writing: it was replaced while "
                     "it was being opened\n",
                     program_name, path);
            kind_ = EMPTIED;
        }
    }
    if (kind_ == EMPTIED || kind_ == CREATED) {
        struct stat now;
        if (fstat(fd_, &now) != 0) now = st;
        slot_ = take_slot(kind_, fd_, now, path);
    }
    if (kind_ != DIRECT && slot_ < 0)
        dief("%s: cannot open %s for writing: too many files at once\n",
             program_name, path);
    if (slot_ >= 0) unfinished[slot_] = this;
    if (kind_ == EMPTIED && ftruncate(fd_, 0) != 0) {
        int err = errno;
        discard();
        open_failed(path, err);
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    SignalsBlocked blocked;
    if (slot_ >= 0) {
        unfinished[slot_] = nullptr;
        give_back_slot(slot_);
        slot_ = -1;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    kind_ = DIRECT;
}

// The rename (or, in place, the close) is the moment the file is complete:
// a signal before it undoes the file, one after it leaves the file whole.
void OutputFile::finish() {
    int fd = fd_;
    fd_ = -1;
    if (kind_ == TEMPORARY) {
        if (::close(fd) != 0)
            dief("%s: error while closing %s: %s\n", program_name, path_,
                 strerror(errno));
        if (rename(temp_name_.c_str(), path_) != 0)
            dief("%s: cannot give the written file its name %s: %s\n",
                 program_name, path_, strerror(errno));
    } else if (::close(fd) != 0) {
        // Undone by the file's name: the descriptor has gone.
        int err = errno;
        if (kind_ == EMPTIED && slot_ >= 0) pending[slot_].kind.store(0);
        if (kind_ == EMPTIED && truncate(path_, 0) != 0) {
            // Nothing more can be done about it.
        }
        dief("%s: error while closing %s: %s\n", program_name, path_,
             strerror(err));
    }
    SignalsBlocked blocked;
    if (slot_ >= 0) {
        unfinished[slot_] = nullptr;
        settle_slot(slot_);
        slot_ = -1;
    }
    kind_ = DIRECT;
}

// ---- The text writer ----

TextOut::TextOut(const char *path) : path_(path), file_(path) {
    buf_ = (char *)malloc(capacity);
    if (!buf_) fail("cannot get the memory to write ", "", ENOMEM);
    pos_ = buf_;
    end_ = buf_ + capacity;
}

TextOut::~TextOut() { free(buf_); }

void TextOut::fail(const char *before, const char *after, int err) {
    dief("%s: %s%s%s: %s\n", program_name, before, path_, after,
         strerror(err));
}

void TextOut::flush() {
    size_t n = (size_t)(pos_ - buf_);
    errno = 0;
    if (n && !write_full(file_.fd(), buf_, n))
        fail("error while writing ", "", errno ? errno : EIO);
    pos_ = buf_;
}

void TextOut::put(const char *s, size_t n) {
    while (n) {
        size_t k = (size_t)(end_ - pos_);
        if (k == 0) {
            flush();
            k = capacity;
        }
        if (k > n) k = n;
        memcpy(pos_, s, k);
        pos_ += k, s += k, n -= k;
    }
}

void TextOut::close() {
    flush();
    file_.finish();
}
