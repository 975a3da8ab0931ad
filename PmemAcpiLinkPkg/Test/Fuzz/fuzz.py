#!/usr/bin/env python3
# Build and run the libFuzzer targets of the debug-output libraries.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage:
  fuzz.py run [--build DIR] [--runs N] [--results DIR] [--jobs N]
      Compile the targets with clang (libFuzzer, ASan, UBSan), then run each
      for N inputs (the serial console a fifth of that: its inputs can stall
      UART polls up to their bound) from a scratch copy of its seed corpus,
      with a fixed seed.
      A crash, a sanitizer report or an input that runs 10 s fails the
      target; the input is kept in DIR/run/<target>/. With --results, writes
      fuzz.json there (one check per target).
  fuzz.py seeds
      Rewrite the hand-made seed corpus under corpus/.

EDK2_PATH names the EDK II tree. WORKSPACE gives the default build directory.
"""
import argparse
import concurrent.futures
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from Harness import results as suite_results  # noqa: E402
from Harness.results import verdict  # noqa: E402
PKG = HERE.parent.parent
ROOT = PKG.parent

# The MdePkg library sources that our libraries and BasePciLibCf8 call into;
# everything else they need is in FuzzPlatform.cpp.
EDK2_SOURCES = [
    "MdePkg/Library/BaseMemoryLib/MemLibGuid.c",
    "MdePkg/Library/BaseLib/Unaligned.c",
    "MdePkg/Library/BaseLib/BitField.c",
    "MdePkg/Library/BaseLib/LShiftU64.c",
    "MdePkg/Library/BaseLib/RShiftU64.c",
    "MdePkg/Library/BaseLib/Math64.c",
    "MdePkg/Library/BaseLib/SwapBytes16.c",
    "MdePkg/Library/BaseLib/SwapBytes32.c",
    "MdePkg/Library/BaseIoLibIntrinsic/IoHighLevel.c",
    "MdePkg/Library/BasePciCf8Lib/PciCf8Lib.c",
    "MdePkg/Library/BasePciLibCf8/PciLib.c",
]

TARGETS = {
    "DebugLevelPolicyFuzz": [
        HERE / "DebugLevelPolicyFuzz.cpp",
        PKG / "Library/DebugLevelPolicyLib/DebugLevelPolicyLib.cpp",
    ],
    "SerialConsoleFuzz": [
        HERE / "SerialConsoleFuzz.cpp",
        PKG / "Library/Mirrored16550SerialPortLib/Mirrored16550SerialPortLib.cpp",
        PKG / "Library/LegacySioPlatformHookLib/LegacySioPlatformHookLib.cpp",
    ],
}
# Share of the run count each target gets. An input of the console target
# that sets a stuck bus runs UART polls to their bound of 100000 reads, so
# its inputs cost many times those of the policy.
RUN_SHARE = {"DebugLevelPolicyFuzz": 1, "SerialConsoleFuzz": 0.2}

SANITIZERS = ["-fsanitize=address,undefined", "-fno-sanitize-recover=all"]
# As the firmware build compiles: UEFI calling convention, 16-bit wide
# characters, the generated header first.
COMMON_FLAGS = [
    "-g", "-O1", "-fno-omit-frame-pointer", "-fshort-wchar", "-fno-strict-aliasing",
    "-fno-common", "-DEFIAPI=__attribute__((ms_abi))", "-include", str(HERE / "FuzzAutoGen.h"),
] + SANITIZERS
FIRMWARE_CXX_FLAGS = ["-std=c++17", "-fno-exceptions", "-fno-rtti", "-fno-threadsafe-statics"]
HARNESS_CXX_FLAGS = ["-std=c++20", "-Wall", "-Werror"]
RUN_FLAGS = ["-seed=1", "-timeout=10", "-max_len=4096", "-rss_limit_mb=2048", "-print_final_stats=1"]


def include_flags(edk2: pathlib.Path) -> list:
    dirs = [edk2 / "MdePkg/Include", edk2 / "MdePkg/Include/X64", edk2 / "MdeModulePkg/Include",
            PKG / "Include", HERE]
    return [f"-I{d}" for d in dirs]


def compile_one(source: pathlib.Path, obj: pathlib.Path, flags: list) -> tuple:
    obj.parent.mkdir(parents=True, exist_ok=True)
    compiler = "clang" if source.suffix == ".c" else "clang++"
    try:
        proc = subprocess.run([compiler, "-c", str(source), "-o", str(obj)] + flags,
                              capture_output=True, text=True)
    except FileNotFoundError:
        return source, 1, f"{compiler} not found (make setup installs it)"
    return source, proc.returncode, proc.stderr


def build(edk2: pathlib.Path, out: pathlib.Path, jobs: int) -> str:
    """Compile every target; return the compiler's complaint, or '' on success."""
    objdir = out / "obj"
    includes = include_flags(edk2)
    work = []
    for rel in EDK2_SOURCES:
        source = edk2 / rel
        work.append((source, objdir / "edk2" / (source.stem + ".o"),
                     COMMON_FLAGS + includes + ["-w"]))
    harness_sources = {HERE / "FuzzPlatform.cpp"}
    for sources in TARGETS.values():
        harness_sources.update(s for s in sources if s.parent == HERE)
    # Coverage guides the fuzzer through the firmware libraries only: the
    # checks of the harness would only add noise, and the bus model sits on
    # every poll of a UART.
    for sources in TARGETS.values():
        for source in sources:
            if source in harness_sources:
                flags = COMMON_FLAGS + HARNESS_CXX_FLAGS
            else:
                flags = COMMON_FLAGS + ["-fsanitize=fuzzer-no-link"] + FIRMWARE_CXX_FLAGS
            work.append((source, objdir / (source.stem + ".o"), flags + includes))
    work.append((HERE / "FuzzPlatform.cpp", objdir / "FuzzPlatform.o",
                 COMMON_FLAGS + ["-O2"] + HARNESS_CXX_FLAGS + includes))
    unique = {str(obj): (source, obj, flags) for source, obj, flags in work}

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(lambda w: compile_one(*w), unique.values()))
    errors = [f"{source}:\n{stderr}" for source, rc, stderr in results if rc != 0]
    if errors:
        return "\n".join(errors)

    common_objs = [str(objdir / "FuzzPlatform.o")] + [
        str(objdir / "edk2" / (pathlib.Path(rel).stem + ".o")) for rel in EDK2_SOURCES]
    for target, sources in TARGETS.items():
        objs = [str(objdir / (s.stem + ".o")) for s in sources]
        proc = subprocess.run(["clang++", "-fsanitize=fuzzer"] + SANITIZERS + objs + common_objs
                              + ["-o", str(out / target)], capture_output=True, text=True)
        if proc.returncode != 0:
            return f"link of {target}:\n{proc.stderr}"
    return ""


def run_target(target: str, out: pathlib.Path, runs: int) -> dict:
    """Run one target from a scratch copy of its corpus; return its outcome."""
    runs = max(1, int(runs * RUN_SHARE[target]))
    scratch = out / "run" / target
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.copytree(HERE / "corpus" / target, scratch / "corpus")
    log = scratch / "fuzz.log"
    command = [str(out / target), f"-runs={runs}", f"-artifact_prefix={scratch}/"] + RUN_FLAGS + [
        str(scratch / "corpus")]
    started = time.monotonic()
    with open(log, "w") as stream:
        rc = subprocess.run(command, stdout=stream, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL).returncode
    seconds = time.monotonic() - started
    text = log.read_text(errors="replace")
    artifacts = sorted(str(p) for p in scratch.iterdir()
                       if p.name.startswith(("crash-", "timeout-", "leak-", "oom-")))
    reason = ""
    if rc != 0:
        findings = [line for line in text.splitlines()
                    if line.startswith(("FUZZ FAULT", "==", "SUMMARY", "ALARM"))
                    or "runtime error" in line]
        reason = (findings[0] if findings else f"exit status {rc}")
        if artifacts:
            reason += f" (input: {artifacts[0]})"
    return {"target": target, "rc": rc, "runs": runs, "seconds": seconds, "reason": reason, "log": str(log)}


def command_run(args) -> int:
    edk2 = pathlib.Path(os.environ.get("EDK2_PATH", ""))
    if not (edk2 / "MdePkg").is_dir():
        print("fuzz: EDK2_PATH does not name an EDK II tree", file=sys.stderr)
        return 2
    out = pathlib.Path(args.build).resolve()
    out.mkdir(parents=True, exist_ok=True)

    started = time.monotonic()
    failure = build(edk2, out, args.jobs)
    outcomes = []
    if failure:
        print(f"fuzz: build failed\n{failure}", file=sys.stderr)
        outcomes = [{"target": t, "rc": 1, "reason": "build failed"} for t in TARGETS]
    else:
        print(f"fuzz: built {len(TARGETS)} targets in {time.monotonic() - started:.1f} s")
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            outcomes = list(pool.map(lambda t: run_target(t, out, args.runs), TARGETS))
        for outcome in outcomes:
            state = "passed" if outcome["rc"] == 0 else "FAILED"
            print(f"fuzz: {outcome['target']} {state}: {outcome['runs']} runs in "
                  f"{outcome['seconds']:.1f} s (log {outcome['log']})")
            if outcome["rc"] != 0:
                print(f"fuzz:   {outcome['reason']}")

    found = [verdict(o["target"], o["rc"] == 0, o.get("reason", "")) for o in outcomes]
    if args.results:
        return suite_results.write(pathlib.Path(args.results), "fuzz", found, quiet=True)
    return 1 if any(r.verdict == "FAIL" for r in found) else 0


# --- Seed corpus -----------------------------------------------------------

HOB_LIST_ENTRY, DXE_SERVICES_ENTRY = 0, 1
GENERIC_VARIABLE_GUID_NAMED = 1


def hob(hob_type: int, length: int, named: bool = False, body: bytes = b"") -> bytes:
    """A HOB record of the policy target: header fields, the name flag, the rest."""
    rest = length - 8 - (16 if named else 0)
    return struct.pack("<HHB", hob_type, length, 1 if named else 0) + body.ljust(max(rest, 0), b"\0")


END_HOB = hob(0xFFFF, 8)

POLICY_SEEDS = {
    # Build level 0, one configuration entry: the HOB list, with a hand-off
    # HOB and then the debug-level HOB (level DEBUG_ERROR | DEBUG_INFO, bits
    # 63..32 set). Installation succeeds; then SetDebugMask and the destructor.
    "hob-debug-level": bytes([0x02, HOB_LIST_ENTRY])
    + hob(0x0001, 56) + hob(0x0004, 32, True, struct.pack("<Q", 0xFFFFFFFF80000040)) + END_HOB
    + bytes([0x00, 0x0C]) + struct.pack("<Q", 0x80000004) + bytes([0x00]),
    # DXE services table and an empty HOB list: the closing query at
    # TPL_APPLICATION finds no "EFIDebug" and takes the level from CMOS.
    "cmos-level": bytes([0x04, DXE_SERVICES_ENTRY, HOB_LIST_ENTRY]) + END_HOB
    + bytes([0x00, 0x04, 0x01, 0x00, 0x40, 0x00, 0x00, 0x80, 0x01]),
    # A GUID HOB of another name and a debug-level HOB too short for its
    # level word; installation fails; the closing query runs at TPL_NOTIFY,
    # the next at TPL_CALLBACK finds the variable service not yet up and CMOS
    # 0, the last reads an 8-byte "EFIDebug".
    "retry-after-variable-not-ready": bytes([0x02, HOB_LIST_ENTRY])
    + hob(0x0004, 32, False, bytes(range(24))) + hob(0x0004, 24, True) + END_HOB
    + bytes([0x01, 0x10, 0x02, 0x08, 0x03, 0x00, 0, 0, 0, 0, 0x04, 0x00, 0x08])
    + struct.pack("<Q", 0x00000000_80000040),
    # No system table, preset word with bit 63 set; one query before the
    # constructor.
    "preset-without-table": bytes([0x61]) + struct.pack("<Q", 0x80000000_00000040) + bytes([0x00]),
    # A HOB list whose first HOB has a length that is not a multiple of 8.
    "damaged-hob-list": bytes([0x02, HOB_LIST_ENTRY]) + hob(0x0004, 0x14, True)
    + bytes([0x00, 0x00, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04, 0x00]),
}


def console(plan: int, lengths: tuple, answers: bytes, stuck: int = 0xFF) -> bytes:
    return bytes([stuck, plan]) + bytes(lengths) + answers


# Reads of SerialPortInitialize in order: BAR 0 (4 bytes), the two window
# registers (4 bytes each, only for an assigned memory BAR), the Super I/O
# activate bytes of devices 3 and 2, the CMOS speed byte, then per UART LCR,
# LCR, DLM, DLL, LCR and, when the line settings and divisor match, IIR,
# before any LSR poll.
CHIPSET = struct.pack("<III", 0xFD000000, 0x00000000, 0xFFFFFFFF) + bytes([0x00, 0x00])
CONSOLE_SEEDS = {
    # Everything answers 0xFF once the chipset is set up: both UARTs are
    # programmed, writes of 40, 0 and 20 bytes go out.
    "programmed": console(0x03, (40, 0, 20), CHIPSET + bytes([0x00])),
    # Both UARTs already set up at 115200 bit/s (LCR 0x03, divisor 1, FIFO
    # on), LCR of the primary found with DLAB set.
    "already-set-up": console(0x01, (17, 0, 0), CHIPSET + bytes([0x00])
                              + bytes([0x83, 0x83, 0x00, 0x01, 0x83, 0xC1, 0x03, 0x03, 0x00, 0x01, 0x03, 0xC1])),
    # A stuck bus: every read 0 after the chipset, so no transmitter ever
    # reports empty and no FIFO is found.
    "stuck-transmitters": console(0x81, (16, 0, 0), CHIPSET, stuck=0x00),
    # The chipset function hidden (BAR reads all ones), a NULL buffer, then a
    # write.
    "hidden-chipset-function": console(0x06, (5, 9, 0), struct.pack("<I", 0xFFFFFFFF)),
    # A memory BAR so close to 4 GiB that the window registers would lie
    # above it.
    "window-above-4gib": console(0x01, (3, 0, 0), struct.pack("<I", 0xFFFF0000)),
}


def command_seeds(_args) -> int:
    for target, seeds in (("DebugLevelPolicyFuzz", POLICY_SEEDS), ("SerialConsoleFuzz", CONSOLE_SEEDS)):
        directory = HERE / "corpus" / target
        shutil.rmtree(directory, ignore_errors=True)
        directory.mkdir(parents=True)
        for name, data in seeds.items():
            (directory / name).write_bytes(data)
    return 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    run = sub.add_parser("run")
    workspace = pathlib.Path(os.environ.get("WORKSPACE", ROOT))
    run.add_argument("--build", default=str(workspace / "Build" / PKG.name / "Fuzz"))
    run.add_argument("--runs", type=int, default=200000)
    run.add_argument("--results")
    run.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    run.set_defaults(func=command_run)
    sub.add_parser("seeds").set_defaults(func=command_seeds)
    args = parser.parse_args()
    return args.func(args)


if __name__ == "__main__":
    sys.exit(main())
