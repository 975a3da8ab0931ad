# One scheduler for the boots of every suite: scenarios run side by side, no
# more at once than there are cores and than memory holds their guests, and
# a worker that breaks gives a failed verdict instead of a lost run.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Runs scenarios in parallel within the machine's cores and memory."""
import concurrent.futures
import os
import traceback

from .results import FAIL, Result

# What QEMU itself takes beside the guest's RAM.
QEMU_OVERHEAD_MIB = 512


def available_mib() -> int:
    try:
        with open("/proc/meminfo") as meminfo:
            for line in meminfo:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) // 1024
    except OSError:
        pass
    return 0


def workers(count: int, guest_mib: int, cores: int = None, memory_mib: int = None, guest_cpus: int = 1) -> int:
    """How many guests of guest_mib and guest_cpus run at once: at least one, at most one per guest_cpus cores
    (each virtual CPU is a host thread under TCG) and what memory holds."""
    cores = cores if cores is not None else len(os.sched_getaffinity(0))
    memory_mib = memory_mib if memory_mib is not None else available_mib()
    by_memory = memory_mib // (guest_mib + QEMU_OVERHEAD_MIB) if memory_mib else cores
    return max(1, min(count, cores // guest_cpus, by_memory))


def run_all(jobs: list, guest_mib: int, guest_cpus: int = 1) -> dict:
    """jobs: (name, weight, function returning a list of Results). Returns name -> Results, in the jobs' order.

    Heavier jobs (more boots) start first so that on few cores they do not
    finish last.
    """
    outcomes = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers(len(jobs), guest_mib, guest_cpus=guest_cpus)) as pool:
        futures = {name: pool.submit(function) for name, _, function in sorted(jobs, key=lambda job: -job[1])}
        for name, _, _ in jobs:
            try:
                outcomes[name] = futures[name].result()
            except Exception:  # a broken worker is a failed scenario, not a stopped run
                outcomes[name] = [Result(f"{name}.harness", FAIL,
                                         traceback.format_exc(limit=3).strip().replace("\n", " | "))]
    return outcomes
