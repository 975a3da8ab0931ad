#!/usr/bin/env python3
# A development command for the OS's transitions (transitions.py) until they
# are scenarios of the platform suites: boots each named transition on its
# platform variant, its QEMU processes one after the other with one VARS
# copy and one disk, and prints its verdicts and what each process cost.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage:
  transition_run.py --build <Build/PmemAcpiLinkPkg dir> --cache <dir> --out <dir> [--judge] NAME...

NAME: s3, kexec, kdump, s4, s4-other-memory, nvdimm-s3 (or all). The logs
stay in <out>/<name>/ (QMP events in events-<n>.txt); --judge judges the
logs there again without booting. A negative case passes when the verdicts
it names fail. WORKSPACE as for the platform build.
"""
import argparse
import pathlib
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE))
import linux_client  # noqa: E402
import platform_harness  # noqa: E402
import transitions  # noqa: E402
from Harness import boot as harness_boot, linux, machine, scheduler  # noqa: E402
from Harness.boot import PLATFORM_MEMORY_MIB, PLATFORM_TIMEOUT_S  # noqa: E402
from Harness.firmware import Variant  # noqa: E402
from Harness.results import FAIL, verdict  # noqa: E402


def boot_transition(record: transitions.Transition, platform, files: dict, workdir: pathlib.Path) -> list:
    """Boots the record's processes; returns its Results, the cost of each process first."""
    workdir.mkdir(parents=True, exist_ok=True)
    vars_file = workdir / "OVMF_VARS.fd"
    vars_file.unlink(missing_ok=True)
    disks = ()
    if record.needs.disk_mib:
        disk = workdir / "disk.img"
        disk.unlink(missing_ok=True)
        machine.create_disk(disk, record.needs.disk_mib)
        disks = (disk,)
    boots = [harness_boot.Boot([platform_harness.linux_step("os", process.command_line())],
                               memory_mib=process.memory_mib, wake=process.wake)
             for process in record.needs.processes]
    logs = []
    for index, spec in enumerate(boots):
        log = harness_boot.boot(workdir, index, files, spec.steps, vars_file, firmware=platform.firmware,
                                timeout_s=PLATFORM_TIMEOUT_S, memory_mib=spec.memory_mib or PLATFORM_MEMORY_MIB,
                                cpus=record.needs.cpus, disks=disks, events=True, wake=spec.wake, reboot=True)
        logs.append(log)
        (workdir / f"events-{index}.txt").write_text("".join(f"{seconds} {name}\n" for seconds, name in log.events))
        if log.error:
            break
    costs = [verdict(f"process-{index}", not log.error,
                     f"{log.seconds:.1f} s, events {[name for _, name in log.events]}{f', {log.error}' if log.error else ''}")
             for index, log in enumerate(logs)]
    return costs + judged(record, logs)


def judged(record: transitions.Transition, logs: list) -> list:
    """The record's verdicts; a negative case gives only those that must fail, passing when they do."""
    found = []
    for name, passed, detail in record.judge(logs):
        if name in record.fails:
            found.append(verdict(name, not passed, f"fails as it must: {detail}" if not passed else f"passed: {detail}"))
        elif not record.fails:
            found.append(verdict(name, passed, detail))
    return found


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=pathlib.Path, required=True)
    parser.add_argument("--cache", type=pathlib.Path, required=True)
    parser.add_argument("--out", type=pathlib.Path, required=True)
    parser.add_argument("--judge", action="store_true")
    parser.add_argument("names", nargs="+")
    args = parser.parse_args()
    names = list(transitions.RECORDS) if args.names == ["all"] else args.names
    unknown = [name for name in names if name not in transitions.RECORDS]
    if unknown:
        parser.error(f"no transition {', '.join(unknown)}: {', '.join(transitions.RECORDS)}")
    if args.judge:
        failed = 0
        for name in names:
            for result in judged(transitions.RECORDS[name], transitions.logs_in(args.out / name)):
                failed += result.verdict == FAIL
                print(f"{result.verdict} {name}.{result.name}: {result.detail}")
        return 1 if failed else 0
    jobs = []
    for name in names:
        record = transitions.RECORDS[name]
        platform = platform_harness.Platform.of(Variant.named(record.needs.variant), args.build)
        try:
            platform.linux = linux_client.prepare(args.cache, record.needs.initramfs)
        except linux.LinuxError as error:
            print(f"{name}: {error}", file=sys.stderr)
            return 2
        files = platform_harness.images(platform, True)
        jobs.append((name, len(record.needs.processes),
                     lambda r=record, p=platform, f=files: boot_transition(r, p, f, args.out / r.name)))
    started = time.monotonic()
    outcomes = scheduler.run_all(jobs, PLATFORM_MEMORY_MIB, guest_cpus=4)
    failed = 0
    for name, found in outcomes.items():
        for result in found:
            failed += result.verdict == FAIL
            print(f"{result.verdict} {name}.{result.name}: {result.detail}")
    print(f"{sum(len(found) for found in outcomes.values()) - failed} passed, {failed} failed"
          f" in {time.monotonic() - started:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
