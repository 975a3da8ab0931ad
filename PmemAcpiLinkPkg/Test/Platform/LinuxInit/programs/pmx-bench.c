/** @file
  The benchmarks' helper in the Linux client's initramfs: busybox sh forks
  for every step, which would cost more than the SMI it times.

    pmx-bench smi ADDRESS PAGES APM-COMMAND NULL-COMMAND PENDING ROUNDS COUNT SUN
                  REQUEST-OFFSET RESPONSE-OFFSET WORD...
    pmx-bench time LABEL COMMAND ARGUMENT...

  smi: in each of ROUNDS rounds, COUNT SMIs of NULL-COMMAND (a value no
  handler serves: the SMI's entry, dispatch and exit alone), COUNT exchanges
  through the AML (a read of the sysfs file SUN, one _SUN evaluation each)
  and COUNT exchanges raised from here without the AML (the request's WORDs
  at REQUEST-OFFSET of the block, the pending mark PENDING at RESPONSE-OFFSET,
  APM-COMMAND to the APM port, a poll until the mark is replaced). The three
  take turns within a round, so that the host's load falls on all alike. It
  prints one line a round and one of the last answers:

    round <n> null <ns each> aml <ns each> raw <ns each>
    answers aml <_SUN's last value> raw <the response's first word> stuck <raw exchanges never served>

  time: runs COMMAND, its output and errors in /tmp/LABEL.out, and prints
  "time LABEL <ns> status <exit status>".

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#define _GNU_SOURCE
#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define APM_PORT    0xB2
#define POLL_LIMIT  1000000
//
// Not the processor that Linux's console and timers keep busiest.
//
#define SMI_CPU  1

static volatile uint32_t  *mBlock;

/**
  The monotonic clock in ns.

  @return Its value.
**/
static uint64_t
Now (
  void
  )
{
  struct timespec  Time;

  clock_gettime (CLOCK_MONOTONIC, &Time);
  return (uint64_t)Time.tv_sec * 1000000000u + (uint64_t)Time.tv_nsec;
}

/**
  One SMI: the value to the APM port.

  @param[in] Port   The /dev/port descriptor.
  @param[in] Value  The APM command.
**/
static void
RaiseSmi (
  int      Port,
  uint8_t  Value
  )
{
  if (pwrite (Port, &Value, 1, APM_PORT) != 1) {
    perror ("pwrite /dev/port");
  }
}

/**
  One exchange through the AML: a read of the sysfs file, as cat makes it.

  @param[in]  Sun     The file.
  @param[out] Answer  What it read, NUL-terminated.
  @param[in]  Size    The answer's room.
**/
static void
ReadSun (
  const char  *Sun,
  char        *Answer,
  size_t      Size
  )
{
  int      File;
  ssize_t  Read;

  File = open (Sun, O_RDONLY);
  Read = (File < 0) ? -1 : read (File, Answer, Size - 1);
  Answer[Read < 0 ? 0 : Read] = '\0';
  if (File >= 0) {
    close (File);
  }
}

/**
  The SMI benchmark (see the file's header).

  @param[in] Argc  The arguments after "smi".
  @param[in] Argv  Their values.

  @return The exit status.
**/
static int
SmiBench (
  int   Argc,
  char  **Argv
  )
{
  uint64_t   Address, Start;
  uint32_t   Pages, Pending, Rounds, Count, RequestOffset, ResponseOffset, Round, Index, Stuck, Polls;
  uint8_t    Command, Null;
  uint64_t   Spent[3];
  int        Mem, Port, Word;
  void       *Mapped;
  char       Answer[64];
  cpu_set_t  Set;

  if (Argc < 11) {
    fprintf (stderr, "usage: pmx-bench smi ADDRESS PAGES APM-COMMAND NULL-COMMAND PENDING ROUNDS COUNT SUN"
                     " REQUEST-OFFSET RESPONSE-OFFSET WORD...\n");
    return 2;
  }

  Address        = strtoull (Argv[0], NULL, 0);
  Pages          = (uint32_t)strtoul (Argv[1], NULL, 0);
  Command        = (uint8_t)strtoul (Argv[2], NULL, 0);
  Null           = (uint8_t)strtoul (Argv[3], NULL, 0);
  Pending        = (uint32_t)strtoul (Argv[4], NULL, 0);
  Rounds         = (uint32_t)strtoul (Argv[5], NULL, 0);
  Count          = (uint32_t)strtoul (Argv[6], NULL, 0);
  RequestOffset  = (uint32_t)strtoul (Argv[8], NULL, 0);
  ResponseOffset = (uint32_t)strtoul (Argv[9], NULL, 0);
  Mem            = open ("/dev/mem", O_RDWR);
  Port           = open ("/dev/port", O_WRONLY);
  if ((Mem < 0) || (Port < 0)) {
    perror ("pmx-bench: open /dev/mem or /dev/port");
    return 1;
  }

  //
  // Write-back, as ACPI's own mapping of the block.
  //
  Mapped = mmap (NULL, (size_t)Pages * 4096, PROT_READ | PROT_WRITE, MAP_SHARED, Mem, (off_t)Address);
  if (Mapped == MAP_FAILED) {
    perror ("pmx-bench: mmap /dev/mem");
    return 1;
  }

  mBlock = (volatile uint32_t *)Mapped;
  CPU_ZERO (&Set);
  CPU_SET (SMI_CPU, &Set);
  sched_setaffinity (0, sizeof (Set), &Set);

  Stuck = 0;
  for (Round = 0; Round < Rounds; Round++) {
    Start = Now ();
    for (Index = 0; Index < Count; Index++) {
      RaiseSmi (Port, Null);
    }

    Spent[0] = Now () - Start;
    Start    = Now ();
    for (Index = 0; Index < Count; Index++) {
      ReadSun (Argv[7], Answer, sizeof (Answer));
    }

    Spent[1] = Now () - Start;
    Start    = Now ();
    for (Index = 0; Index < Count; Index++) {
      for (Word = 10; Word < Argc; Word++) {
        mBlock[RequestOffset / 4 + (Word - 10)] = (uint32_t)strtoul (Argv[Word], NULL, 0);
      }

      mBlock[ResponseOffset / 4] = Pending;
      __sync_synchronize ();
      RaiseSmi (Port, Command);
      for (Polls = 0; Polls < POLL_LIMIT && mBlock[ResponseOffset / 4] == Pending; Polls++) {
      }

      Stuck += (Polls == POLL_LIMIT);
    }

    Spent[2] = Now () - Start;
    printf ("round %u null %llu aml %llu raw %llu\n", Round, (unsigned long long)(Spent[0] / Count),
            (unsigned long long)(Spent[1] / Count), (unsigned long long)(Spent[2] / Count));
  }

  Answer[strcspn (Answer, "\n")] = '\0';
  printf ("answers aml %s raw 0x%x stuck %u\n", Answer[0] != '\0' ? Answer : "error", mBlock[ResponseOffset / 4],
          Stuck);
  return 0;
}

/**
  The time one command takes, from its fork to its end.

  @param[in] Argc  The arguments after "time".
  @param[in] Argv  Their values: the label, the command and its arguments.

  @return The exit status.
**/
static int
TimeCommand (
  int   Argc,
  char  **Argv
  )
{
  uint64_t  Start;
  pid_t     Child;
  int       Status, Output;
  char      Path[256];

  if (Argc < 2) {
    fprintf (stderr, "usage: pmx-bench time LABEL COMMAND ARGUMENT...\n");
    return 2;
  }

  snprintf (Path, sizeof (Path), "/tmp/%s.out", Argv[0]);
  Output = open (Path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (Output < 0) {
    perror ("pmx-bench: open the output");
    return 1;
  }

  Start = Now ();
  Child = fork ();
  if (Child == 0) {
    dup2 (Output, STDOUT_FILENO);
    dup2 (Output, STDERR_FILENO);
    execvp (Argv[1], &Argv[1]);
    perror ("pmx-bench: exec");
    _exit (127);
  }

  Status = -1;
  if ((Child < 0) || (waitpid (Child, &Status, 0) != Child)) {
    perror ("pmx-bench: fork or wait");
  }

  close (Output);
  printf ("time %s %llu status %d\n", Argv[0], (unsigned long long)(Now () - Start),
          WIFEXITED (Status) ? WEXITSTATUS (Status) : 128);
  return 0;
}

int
main (
  int   Argc,
  char  **Argv
  )
{
  if ((Argc >= 2) && (strcmp (Argv[1], "smi") == 0)) {
    return SmiBench (Argc - 2, Argv + 2);
  }

  if ((Argc >= 2) && (strcmp (Argv[1], "time") == 0)) {
    return TimeCommand (Argc - 2, Argv + 2);
  }

  fprintf (stderr, "usage: pmx-bench smi ...|time ...\n");
  return 2;
}
