/* syscount: an LD_PRELOAD library that reports every read, write and wait
 * a program makes on a terminal, so that the wire accounting counts system
 * calls exactly instead of guessing them from timing.
 *
 * With SYSCOUNT_FD=N in the environment, each call on a file descriptor that
 * is a terminal sends one record (struct syscount_record in syscount.h) to
 * descriptor N; a write record is followed by the bytes that were written.
 * A read or a wait sends one record when it starts and one when it returns,
 * so the reader can tell that the program is blocked waiting for a key.
 * Without SYSCOUNT_FD every call passes straight through.
 *
 * With SYSCOUNT_TIME=S, time(), gettimeofday() and the real-time clock give
 * S seconds, so that a game seeded from the clock draws the same number on
 * every run.
 *
 * Records are written with the raw system call, never through the wrappers
 * below, and errno is kept as the real call left it. */
#define _GNU_SOURCE
#include "syscount.h"

#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

static int record_fd = -2; /* -2: not looked up yet, -1: off */
static int fixed_time_set = 0;
static long long fixed_time = 0;

static void look_up_settings(void) {
  if (record_fd != -2) return;
  const char* fd_text = getenv("SYSCOUNT_FD");
  record_fd = fd_text != NULL ? atoi(fd_text) : -1;
  if (record_fd < 0) record_fd = -1;
  const char* time_text = getenv("SYSCOUNT_TIME");
  if (time_text != NULL) {
    fixed_time = atoll(time_text);
    fixed_time_set = 1;
  }
}

static int is_terminal(int fd) {
  struct termios t;
  return tcgetattr(fd, &t) == 0;
}

static void send_all(const void* data, size_t size) {
  const char* p = (const char*)data;
  while (size > 0) {
    long n = syscall(SYS_write, record_fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= (size_t)n;
  }
}

static void send_record(char kind, int fd, long long result, long long arg, const void* data,
                        size_t size) {
  int saved = errno;
  struct syscount_record r;
  memset(&r, 0, sizeof r);
  r.kind = (unsigned char)kind;
  r.fd = fd;
  r.result = result;
  r.arg = arg;
  r.size = (unsigned)size;
  send_all(&r, sizeof r);
  if (size > 0) send_all(data, size);
  errno = saved;
}

static int counting(int fd) {
  look_up_settings();
  if (record_fd < 0 || fd == record_fd) return 0;
  int saved = errno;
  int yes = is_terminal(fd);
  errno = saved;
  return yes;
}

/* The next definition of a libc function; dlsym gives an object pointer,
 * copied into the function pointer as POSIX allows. */
#define REAL(name, type)                        \
  static type real_##name = NULL;               \
  if (real_##name == NULL) {                    \
    void* found = dlsym(RTLD_NEXT, #name);      \
    memcpy(&real_##name, &found, sizeof found); \
  }

typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*read_chk_fn)(int, void*, size_t, size_t);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef ssize_t (*readv_fn)(int, const struct iovec*, int);
typedef ssize_t (*writev_fn)(int, const struct iovec*, int);
typedef int (*poll_fn)(struct pollfd*, nfds_t, int);
typedef int (*ppoll_fn)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*);
typedef int (*select_fn)(int, fd_set*, fd_set*, fd_set*, struct timeval*);
typedef int (*pselect_fn)(int, fd_set*, fd_set*, fd_set*, const struct timespec*, const sigset_t*);
typedef time_t (*time_fn)(time_t*);
typedef int (*gettimeofday_fn)(struct timeval*, void*);
typedef int (*clock_gettime_fn)(clockid_t, struct timespec*);

ssize_t read(int fd, void* buf, size_t count) {
  REAL(read, read_fn);
  int c = counting(fd);
  if (c) send_record(SYSCOUNT_READ_START, fd, 0, (long long)count, NULL, 0);
  ssize_t n = real_read(fd, buf, count);
  if (c) send_record(SYSCOUNT_READ_END, fd, n, (long long)count, buf, n > 0 ? (size_t)n : 0);
  return n;
}

ssize_t __read_chk(int fd, void* buf, size_t count, size_t buflen) {
  REAL(__read_chk, read_chk_fn);
  int c = counting(fd);
  if (c) send_record(SYSCOUNT_READ_START, fd, 0, (long long)count, NULL, 0);
  ssize_t n = real___read_chk(fd, buf, count, buflen);
  if (c) send_record(SYSCOUNT_READ_END, fd, n, (long long)count, buf, n > 0 ? (size_t)n : 0);
  return n;
}

ssize_t readv(int fd, const struct iovec* iov, int iovcnt) {
  REAL(readv, readv_fn);
  int c = counting(fd);
  if (c) send_record(SYSCOUNT_READ_START, fd, 0, iovcnt, NULL, 0);
  ssize_t n = real_readv(fd, iov, iovcnt);
  if (c) send_record(SYSCOUNT_READ_END, fd, n, iovcnt, NULL, 0);
  return n;
}

ssize_t write(int fd, const void* buf, size_t count) {
  REAL(write, write_fn);
  int c = counting(fd);
  ssize_t n = real_write(fd, buf, count);
  if (c) send_record(SYSCOUNT_WRITE, fd, n, (long long)count, buf, n > 0 ? (size_t)n : 0);
  return n;
}

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
  REAL(writev, writev_fn);
  int c = counting(fd);
  ssize_t n = real_writev(fd, iov, iovcnt);
  if (c) {
    /* The bytes that went out, gathered from the vectors in order. */
    int saved = errno;
    size_t left = n > 0 ? (size_t)n : 0;
    size_t total = 0;
    for (int i = 0; i < iovcnt; ++i) total += iov[i].iov_len;
    struct syscount_record r;
    memset(&r, 0, sizeof r);
    r.kind = SYSCOUNT_WRITE;
    r.fd = fd;
    r.result = n;
    r.arg = (long long)total;
    r.size = (unsigned)left;
    send_all(&r, sizeof r);
    for (int i = 0; i < iovcnt && left > 0; ++i) {
      size_t part = iov[i].iov_len < left ? iov[i].iov_len : left;
      send_all(iov[i].iov_base, part);
      left -= part;
    }
    errno = saved;
  }
  return n;
}

static int polls_terminal(const struct pollfd* fds, nfds_t nfds) {
  for (nfds_t i = 0; i < nfds; ++i) {
    if (counting(fds[i].fd)) return fds[i].fd;
  }
  return -1;
}

int poll(struct pollfd* fds, nfds_t nfds, int timeout) {
  REAL(poll, poll_fn);
  int fd = polls_terminal(fds, nfds);
  if (fd >= 0) send_record(SYSCOUNT_WAIT_START, fd, 0, timeout, NULL, 0);
  int n = real_poll(fds, nfds, timeout);
  if (fd >= 0) send_record(SYSCOUNT_WAIT_END, fd, n, timeout, NULL, 0);
  return n;
}

int __poll_chk(struct pollfd* fds, nfds_t nfds, int timeout, size_t fdslen) {
  (void)fdslen;
  return poll(fds, nfds, timeout);
}

static long long timeout_ms(const struct timespec* t) {
  if (t == NULL) return -1;
  return (long long)t->tv_sec * 1000 + t->tv_nsec / 1000000;
}

int ppoll(struct pollfd* fds, nfds_t nfds, const struct timespec* timeout,
          const sigset_t* sigmask) {
  REAL(ppoll, ppoll_fn);
  int fd = polls_terminal(fds, nfds);
  long long ms = timeout_ms(timeout);
  if (fd >= 0) send_record(SYSCOUNT_WAIT_START, fd, 0, ms, NULL, 0);
  int n = real_ppoll(fds, nfds, timeout, sigmask);
  if (fd >= 0) send_record(SYSCOUNT_WAIT_END, fd, n, ms, NULL, 0);
  return n;
}

static int selects_terminal(int nfds, const fd_set* r) {
  if (r == NULL) return -1;
  for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd) {
    if (FD_ISSET(fd, r) && counting(fd)) return fd;
  }
  return -1;
}

int select(int nfds, fd_set* r, fd_set* w, fd_set* e, struct timeval* timeout) {
  REAL(select, select_fn);
  int fd = selects_terminal(nfds, r);
  long long ms = timeout == NULL ? -1 : timeout->tv_sec * 1000LL + timeout->tv_usec / 1000;
  if (fd >= 0) send_record(SYSCOUNT_WAIT_START, fd, 0, ms, NULL, 0);
  int n = real_select(nfds, r, w, e, timeout);
  if (fd >= 0) send_record(SYSCOUNT_WAIT_END, fd, n, ms, NULL, 0);
  return n;
}

int pselect(int nfds, fd_set* r, fd_set* w, fd_set* e, const struct timespec* timeout,
            const sigset_t* sigmask) {
  REAL(pselect, pselect_fn);
  int fd = selects_terminal(nfds, r);
  long long ms = timeout_ms(timeout);
  if (fd >= 0) send_record(SYSCOUNT_WAIT_START, fd, 0, ms, NULL, 0);
  int n = real_pselect(nfds, r, w, e, timeout, sigmask);
  if (fd >= 0) send_record(SYSCOUNT_WAIT_END, fd, n, ms, NULL, 0);
  return n;
}

time_t time(time_t* out) {
  look_up_settings();
  if (fixed_time_set) {
    if (out != NULL) *out = (time_t)fixed_time;
    return (time_t)fixed_time;
  }
  REAL(time, time_fn);
  return real_time(out);
}

int gettimeofday(struct timeval* tv, void* tz) {
  look_up_settings();
  REAL(gettimeofday, gettimeofday_fn);
  int r = real_gettimeofday(tv, tz);
  if (fixed_time_set && r == 0) tv->tv_sec = (time_t)fixed_time;
  return r;
}

int clock_gettime(clockid_t clock, struct timespec* ts) {
  look_up_settings();
  REAL(clock_gettime, clock_gettime_fn);
  int r = real_clock_gettime(clock, ts);
  if (fixed_time_set && r == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
    ts->tv_sec = (time_t)fixed_time;
  return r;
}
