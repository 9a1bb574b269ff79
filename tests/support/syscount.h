/* The record format that syscount sends to SYSCOUNT_FD, shared by the
 * preloaded library and the programs that read its reports. */
#ifndef QUORVANE_BENCH_SYSCOUNT_H
#define QUORVANE_BENCH_SYSCOUNT_H

/* Record kinds. */
#define SYSCOUNT_READ_START 'r' /* arg: bytes asked for */
#define SYSCOUNT_READ_END 'R'   /* result: what read returned; data: the bytes read */
#define SYSCOUNT_WRITE 'w'      /* result: what write returned, arg: bytes offered; data */
#define SYSCOUNT_WAIT_START 'p' /* poll or select on a terminal; arg: timeout in ms, -1 none */
#define SYSCOUNT_WAIT_END 'P'   /* result: what the wait returned */
#define SYSCOUNT_MARK 'M'       /* sent by a program itself; arg: its own code */

struct syscount_record {
  unsigned char kind;
  unsigned char reserved[3];
  int fd;
  long long result;
  long long arg;
  unsigned size; /* bytes of data that follow the record */
  unsigned reserved2;
};

#endif
