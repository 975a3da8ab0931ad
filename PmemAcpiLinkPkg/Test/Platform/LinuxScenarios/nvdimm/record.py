# nvdimm: the label commands that the platform's _DSM serves from SMM, after
# the view: the label area read, initialised, a raw namespace created on it
# and listed, the labels read back as JSON, and two readers of the label area
# at once (on as many processors). Then Linux resets the machine, and
# nvdimm-after-reset looks again in the firmware's next boot.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm scenario."""
import json

from LinuxClient import nvdimm_view as view
from LinuxClient.record import LinuxScenario, OsBoot, Verdict

SERVED = view.SERVED
CONCURRENT_READERS = 2


def _labels_read(seen: view.Seen, context) -> tuple:
    fault = seen.labels_fault("read-labels")
    return not fault, fault or (f"ndctl read-labels nmem0 read {view.LABEL_AREA_SIZE} bytes ({SERVED}, function 5),"
                                f" md5 {seen.labels['read-labels'][1]}")


def _init_labels(seen: view.Seen, context) -> tuple:
    steps = ("disable-region", "init-labels", "enable-region")
    initialised = all(seen.tools.get(label) and seen.tools[label].status == 0 for label in steps) \
        and "initialized 1 nmem" in seen.tools["init-labels"].stderr
    return initialised, "; ".join(seen.tool(label) for label in steps) + (
        f" (labels written through function 6, {SERVED})" if initialised else "; expected 'initialized 1 nmem'")


def _namespace(seen: view.Seen, context) -> tuple:
    namespace = seen.created()
    listed = view.namespaces(seen.json.get("list-N"))
    faults = []
    if not namespace:
        faults.append(f"create-namespace made none: {seen.tool('create-namespace')}")
    elif namespace.get("mode") != "raw" or not namespace.get("uuid"):
        faults.append(f"create-namespace made {json.dumps(namespace)[:200]}, expected mode raw with a uuid")
    elif not any(item.get("uuid") == namespace["uuid"] for item in listed):
        faults.append(f"ndctl list -N shows {[item.get('dev') for item in listed]}, not {namespace['uuid']}")
    return not faults, "; ".join(faults) or (
        f"ndctl create-namespace -m raw: {namespace.get('dev')} uuid {namespace.get('uuid')} size"
        f" {namespace.get('size')} mode {namespace.get('mode')} on {namespace.get('blockdev')},"
        f" in ndctl list -N, its label {SERVED}")


def _label_uuids(value) -> list:
    """The uuids of the namespace labels in ndctl read-labels -j output."""
    found = []
    if isinstance(value, dict):
        found += [value["uuid"]] if isinstance(value.get("uuid"), str) else []
        for item in value.values():
            found += _label_uuids(item)
    elif isinstance(value, list):
        for item in value:
            found += _label_uuids(item)
    return list(dict.fromkeys(found))


def _labels_json(seen: view.Seen, context) -> tuple:
    uuids, uuid = _label_uuids(seen.json.get("labels-json")), seen.created().get("uuid")
    return bool(uuid) and uuid in uuids, (
        f"ndctl read-labels -j nmem0: namespace label(s) {', '.join(uuids) or 'none'} ({SERVED})"
        + ("" if uuid and uuid in uuids else f"; expected {uuid or 'the created namespace'}"))


def _concurrent(seen: view.Seen, context) -> tuple:
    labels = (*(f"concurrent-{reader}" for reader in range(1, CONCURRENT_READERS + 1)), "read-labels-after")
    faults = [fault for fault in map(seen.labels_fault, labels) if fault]
    if faults:
        return False, "; ".join(faults)
    sums = {label: seen.labels[label][1] for label in labels}
    same = len(set(sums.values())) == 1
    return same, (f"two ndctl read-labels at once each read {view.LABEL_AREA_SIZE} bytes ({SERVED}), md5 "
                  + (f"{sums['concurrent-1']}, as one read alone" if same else f"differ: {sums}"))


RECORD = LinuxScenario(
    "nvdimm", "ndctl reads and initialises the labels through _DSM and SMM, creates a namespace, reads it back twice"
              " at once",
    verdicts=(*view.view_verdicts(labels=True), Verdict("linux.nvdimm-labels-read", _labels_read),
              Verdict("linux.nvdimm-init-labels", _init_labels), Verdict("linux.nvdimm-namespace", _namespace),
              Verdict("linux.nvdimm-labels-json", _labels_json),
              Verdict("linux.nvdimm-concurrent-labels", _concurrent)),
    family=view.FAMILY,
    shown=(*view.VIEW_SHOWN, "linux.nvdimm-labels-read", "linux.nvdimm-namespace", "linux.nvdimm-labels-json",
           "linux.nvdimm-concurrent-labels"),
    boot=OsBoot(cpus=4, after_reset=("nvdimm-after-reset",)))
