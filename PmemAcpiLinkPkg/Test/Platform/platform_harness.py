#!/usr/bin/env python3
# Boots the OVMF platform build, in which the DXE dispatcher starts
# PmemAcpiLink from the firmware volume, and then Linux, and checks what the
# platform, the consumers, the probe application and the OS saw: every
# scenario of a variant's declaration (variants.py), its dispatched image,
# make run's show, and a development boot of Linux scenarios alone.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage:
  platform_harness.py test  --variant NAME --build <Build/PmemAcpiLinkPkg dir> --cache <dir> --results <dir>
                            [--scenario NAME]...
  platform_harness.py run   --variant NAME --build <dir> --cache <dir> [--scenario NAME]
  platform_harness.py linux --variant NAME --build <dir> --cache <dir> --scenario LINUX-SCENARIO...
                            [--results <dir>]

The variant (see ovmf_platform.py variants; WORKSPACE as for the build)
names its firmware; the probe comes from the package build. --cache holds
the Linux kernel and initramfs. test runs every scenario of the variant,
prints one line per check and writes <results>/<suite>.json; the logs stay
in <results>/<suite>/<scenario>/. run boots the scenario the variant's
declaration shows, or the one --scenario names (a variant that make run
leaves out), and shows it (logs in <build>/platform-run/<variant>/).
linux is for development: the variant's firmware boots straight into Linux,
which runs the Linux scenarios named, and only their verdicts are judged,
through the same runner (logs in <results or build>/platform-linux/).
"""
import argparse
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
from Harness import firmware, results as suite_results, scheduler  # noqa: E402
from Harness.boot import PLATFORM_MEMORY_MIB  # noqa: E402
from Harness.results import verdict  # noqa: E402
from Image import dispatched_image  # noqa: E402
from Platform import show, variants  # noqa: E402
from Platform.runner import Platform  # noqa: E402
from Platform.scenarios import PlatformScenario  # noqa: E402


def run_scenarios(platform: Platform, chosen: list, cache: pathlib.Path, workroot: pathlib.Path) -> list:
    """Results of the platform scenarios, booted side by side."""
    results = []
    names = list(dict.fromkeys(name for scenario in chosen for name in scenario.linux_scenarios()))
    problem = platform.prepare_linux(cache, names) if names else ""
    jobs = []
    for scenario in chosen:
        if scenario.linux and problem:
            results.append(verdict(f"{scenario.name}.linux-client", False, problem))
            continue
        jobs.append((scenario.name, scenario.weight, lambda s=scenario: platform.boot(s, workroot / s.name)[1]))
    guest_cpus = max((scenario.machine()[0] for scenario in chosen), default=1)
    guest_mib = max((scenario.machine()[1] for scenario in chosen), default=PLATFORM_MEMORY_MIB)
    for scenario_results in scheduler.run_all(jobs, guest_mib, guest_cpus).values():
        results += scenario_results
    return results


def test(args, variant) -> int:
    platform = Platform.of(variant, args.build)
    known = {scenario.name for scenario in variant.scenarios}
    if set(args.scenario or ()) - known:
        raise SystemExit(f"platform: {variant.name} has no scenario {sorted(set(args.scenario) - known)}")
    chosen = [scenario for scenario in variant.scenarios if not args.scenario or scenario.name in args.scenario]
    results = dispatched_image.results(variant.build, args.build)
    results += run_scenarios(platform, chosen, args.cache, args.results / variant.suite)
    return suite_results.write(args.results, variant.suite, results,
                               assets=tuple(platform.linux.versions()) if platform.linux else ())


def run(args, variant) -> int:
    """make run: the declaration's scenario once (or the one --scenario names, on a variant make run leaves
    out), and what each part of it saw."""
    platform = Platform.of(variant, args.build)
    name = args.scenario[0] if args.scenario else variant.run
    scenario = next(scenario for scenario in variant.scenarios if scenario.name == name)
    problem = platform.prepare_linux(args.cache, scenario.linux_scenarios()) if scenario.linux else ""
    if problem:
        print(f"platform: {problem}", file=sys.stderr)
        return 1
    workdir = args.build / "platform-run" / variant.name
    print("\n".join([f"== {variant.name}: {scenario.summary}", *show.assets(platform.linux)]), flush=True)
    booted, results = platform.boot(scenario, workdir)
    lines = scenario.show(platform, booted) if scenario.show else []
    if scenario.linux:
        lines += show.linux_view(scenario.plan(), scenario.machine()[0], results, scenario.name)
    print("\n".join(lines + show.verdicts(results, workdir)))
    return 1 if any(result.verdict == "FAIL" for result in results) else 0


def linux(args, variant) -> int:
    """The development boot: Linux scenarios alone on the variant's firmware."""
    platform = Platform.of(variant, args.build)
    scenario = PlatformScenario("dev", "the variant's firmware boots Linux straight away", linux=tuple(args.scenario))
    workroot = (args.results or args.build) / "platform-linux"
    results = run_scenarios(platform, [scenario], args.cache, workroot)
    for result in results:
        print(suite_results.line(variant.name, result))
    print(f"   logs in {workroot / scenario.name}")
    return 1 if any(result.verdict == "FAIL" for result in results) else 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["test", "run", "linux"])
    parser.add_argument("--variant", required=True)
    parser.add_argument("--build", type=pathlib.Path, required=True)
    parser.add_argument("--cache", type=pathlib.Path, required=True)
    parser.add_argument("--results", type=pathlib.Path)
    parser.add_argument("--scenario", action="append")
    args = parser.parse_args()
    try:
        variant = variants.named(args.variant)
    except firmware.PlatformError as error:
        parser.error(str(error))
    if args.command == "test" and not (args.results and variant.suite):
        parser.error("test needs --results and a variant that make test boots")
    if args.command == "run":
        shown = [scenario.name for scenario in variant.scenarios if scenario.show]
        name = args.scenario[0] if args.scenario else variant.run
        if len(args.scenario or ()) > 1 or name not in shown:
            parser.error(f"run shows one scenario of {variant.name}: --scenario {' or '.join(shown) or '(none)'}")
    if args.command == "linux" and not args.scenario:
        parser.error("linux needs the Linux scenarios to run (--scenario)")
    return {"test": test, "run": run, "linux": linux}[args.command](args, variant)


if __name__ == "__main__":
    sys.exit(main())
