# nvdimm-torn-write: a label write left half-way in the store before a warm
# reset. One Set Label Data through the mailbox is kept as the next
# generation in the slot that did not hold the labels; then half of the
# range it wrote is put back in that slot's area through devmem, as if the
# reset had come in the middle of the area's copy after its header. The
# reference's next boot refuses the slot (its area fails its CRC-32), logs
# it, and takes the other: nvdimm-after-torn-write finds the labels from
# before the write, and the refusal on the platform log.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-torn-write scenario, and the store's lines of both boots."""
import dataclasses

from Platform.LinuxClient import common, nvdimm_view as view, race
from Platform.LinuxScenarios import nvdimm_attack as attack, nvdimm_bad_input as mailbox
from Platform.LinuxClient.record import LinuxScenario, Needs, OsBoot, Verdict
from Platform.LinuxClient.runs import progress

# The reference's label store (Samples/NvdimmReference/NvdimmDsmMailbox.h), written out.
STORE_BELOW_PMEM = 0x42000                 # the store ends where the persistent memory starts
SLOT_SIZE, AREA_OFFSET = 0x21000, 0x1000
SIGNATURE = (0x4E584D50, 0x4C424C56)       # its first two header words
GENERATION_FIELD = 0x10                    # header words: signature (2), version, area size, generation, writes,
GENERATION_WORD, WRITES_WORD = 4, 5        # area CRC-32, header CRC-32
OFFSET, LENGTH = 0x1F800, 0x10             # the torn write's range, in free label slots
SEQUENCE, PATTERN = 0x7042A001, 0x7042B000


@dataclasses.dataclass
class Seen:
    view: view.Seen
    headers: dict = dataclasses.field(default_factory=dict)    # (label, slot): 8 words
    labels: dict = dataclasses.field(default_factory=dict)     # label: (md5, range words)
    write: race.Race = dataclasses.field(default_factory=race.Race)
    torn: int = None
    errors: list = dataclasses.field(default_factory=list)

    def newest(self, label: str):
        """(slot, generation) of the signed slot of the highest generation, or None."""
        signed = [(words[GENERATION_WORD], slot) for (name, slot), words in self.headers.items()
                  if name == label and tuple(words[:2]) == SIGNATURE]
        return (max(signed)[1], max(signed)[0]) if signed else None


def parse(segment) -> Seen:
    seen = Seen(view.parse(segment))
    for rest in segment.tagged("nvdimm-torn"):
        fields = rest.split()
        if fields[:1] == ["header"] and len(fields) == 11 and fields[2].isdigit():
            seen.headers[(fields[1], int(fields[2]))] = [int(word, 16) for word in fields[3:]]
        elif fields[:1] == ["labels"] and len(fields) >= 5 and fields[2] == "md5" and fields[4] == "range":
            seen.labels[fields[1]] = (fields[3], common.words(" ".join(fields[5:])))
        elif fields[:1] == ["write"]:
            race.read(fields[1:], seen.write)
        elif fields[:1] == ["torn"] and fields[1:2] and fields[1].isdigit():
            seen.torn = int(fields[1])
        elif fields[:1] == ["error"]:
            seen.errors.append(rest)
    return seen


def _torn(seen: Seen, context) -> tuple:
    if seen.errors:
        return False, "; ".join(seen.errors)
    before, written = seen.newest("before"), seen.newest("written")
    if not before or not written or seen.torn is None or "written" not in seen.labels:
        return False, f"init printed no store before and after the write; {progress(context.run)}"
    pattern = [PATTERN + i for i in range(LENGTH // 4)]
    faults = []
    if seen.write.reference[:3] != [mailbox.ANSWERED, SEQUENCE, 0]:
        faults.append(f"the write was answered {race.words_text(seen.write.reference[:4])}")
    if written != (1 - before[0], before[1] + 1) or seen.torn != written[0]:
        faults.append(f"the write made slot {written[0]} generation {written[1]} (torn: slot {seen.torn}), after slot"
                      f" {before[0]} generation {before[1]}")
    if seen.labels["written"][1] != pattern:
        faults.append(f"the labels read back {race.words_text(seen.labels['written'][1])}, not the written pattern")
    torn_header = seen.headers.get(("torn", written[0]))
    if torn_header != seen.headers.get(("written", written[0])):
        faults.append("tearing the area changed the slot's header")
    return not faults, "; ".join(faults) or (
        f"the write was kept as generation {written[1]} in slot {written[0]}, the labels of generation {before[1]}"
        f" left in slot {before[0]}; half its range put back in slot {written[0]}'s area, its header intact")


RECORD = LinuxScenario(
    "nvdimm-torn-write", "a label write left half-way in the store before a warm reset",
    parse=parse,
    verdicts=(Verdict("linux.nvdimm-torn-write", _torn),),
    family=view.FAMILY,
    shown=("linux.nvdimm-torn-write",),
    needs=Needs(programs=(race.HELPER,)),
    numbers=(("NVDIMM_STORE_BELOW_PMEM", STORE_BELOW_PMEM), ("NVDIMM_STORE_SLOT_SIZE", SLOT_SIZE),
             ("NVDIMM_STORE_AREA_OFFSET", AREA_OFFSET), ("NVDIMM_STORE_GENERATION_FIELD", GENERATION_FIELD),
             ("NVDIMM_TORN_OFFSET", OFFSET), ("NVDIMM_TORN_LENGTH", LENGTH), ("NVDIMM_TORN_SEQUENCE", SEQUENCE),
             ("NVDIMM_TORN_PATTERN", PATTERN), ("NVDIMM_RESPONSE_HEADER_WORDS", attack.HEADER_WORDS),
             ("RESPONSE_SERVED_WORD", race.SERVED_WORD)),
    boot=OsBoot(after_reset=("nvdimm-after-torn-write",)))
