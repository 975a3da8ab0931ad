/** @file
  Host tests of the debug level policy built with a preset word whose valid
  bit (63) is set: the preset applies only when the system table offers no
  configuration table at all, and then gives bits 31..0 as the level, also
  when they are 0. Built twice, with a non-zero and a zero preset level.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugLevelPolicyLibTest.h"

using namespace DebugLevelPolicyTest;

namespace {
constexpr UINT64  kPresetWord  = FixedPcdGet64 (PcdDebugLevelPreset);
constexpr UINT32  kPresetLevel = static_cast<UINT32>(kPresetWord);

static_assert (FixedPcdGet32 (PcdDebugPrintErrorLevel) == 0, "this module is built with build level 0");
static_assert ((kPresetWord & BIT63) != 0, "and with the preset's valid bit set");
static_assert ((kPresetWord & 0x7FFFFFFF00000000ULL) != 0, "and with ignored bits set that must not leak");
static_assert (kPresetLevel != kCmosLevel, "a preset level must be told apart from the CMOS one");

enum class Table : std::uint8_t {
  Null,
  NoEntries,
  EntryWithoutHobList,
  HobListWithoutDebugLevelHob
};

struct PresetCase {
  const char    *Name;
  Table         Offered;
  bool          TakesPreset;
};

class Preset : public DebugLevelPolicyFixture, public ::testing::WithParamInterface<PresetCase> {
};

TEST_P (Preset, AppliesOnlyWithoutConfigurationTable) {
  HobList           Hobs;
  EFI_SYSTEM_TABLE  *SystemTable = Fw.SystemTable ();

  switch (GetParam ().Offered) {
    case Table::Null:
      SystemTable = nullptr;
      break;
    case Table::NoEntries:
      break;
    case Table::EntryWithoutHobList:
      PublishDxeServicesOnly ();
      break;
    case Table::HobListWithoutDebugLevelHob:
      Hobs.Other (EFI_HOB_TYPE_HANDOFF, std::vector<std::uint8_t>(48)).End ();
      PublishHobList (Hobs);
      break;
  }

  EXPECT_EQ (Start (SystemTable), SystemTable == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS);

  EXPECT_TRUE (mDebugLevelSettled);
  if (GetParam ().TakesPreset) {
    EXPECT_EQ (GetDebugPrintErrorLevel (), kPresetLevel);
    EXPECT_EQ (VariableReads (), 0u);
    EXPECT_TRUE (CmosAccesses ().empty ());
  } else {
    EXPECT_EQ (GetDebugPrintErrorLevel (), kCmosLevel);
    EXPECT_EQ (VariableReads (), 1u);
    EXPECT_EQ (CmosAccesses ().size (), kCmosLevelReadAccesses);
  }
}

const PresetCase  kPresetCases[] = {
  { "NullSystemTableTakesPreset",              Table::Null,                        true  },
  { "NoConfigurationEntriesTakesPreset",       Table::NoEntries,                   true  },
  { "EntryWithoutHobListIgnoresPreset",        Table::EntryWithoutHobList,         false },
  { "HobListWithoutDebugLevelHobIgnoresPreset", Table::HobListWithoutDebugLevelHob, false },
};

INSTANTIATE_TEST_SUITE_P (
  SystemTable,
  Preset,
  ::testing::ValuesIn (kPresetCases),
  [](const ::testing::TestParamInfo<PresetCase> &Info) { return std::string (Info.param.Name); }
  );
}  // namespace

int
main (
  int   argc,
  char  *argv[]
  )
{
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
