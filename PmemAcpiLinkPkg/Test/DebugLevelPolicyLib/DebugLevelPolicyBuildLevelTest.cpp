/** @file
  Host tests of the debug level policy built with a non-zero build level
  and a preset word whose valid bit is set: the build level outranks every
  other source, and nothing else is consulted.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "DebugLevelPolicyLibTest.h"

using namespace DebugLevelPolicyTest;

namespace {
constexpr UINT32  kBuildLevel = FixedPcdGet32 (PcdDebugPrintErrorLevel);

static_assert (kBuildLevel != 0, "this module is built with a non-zero build level");
static_assert ((FixedPcdGet64 (PcdDebugLevelPreset) & BIT63) != 0, "and with a preset word that would apply");

struct BuildLevelCase {
  const char    *Name;
  bool          WithConfigurationTable;
};

class BuildLevel : public DebugLevelPolicyFixture, public ::testing::WithParamInterface<BuildLevelCase> {
};

TEST_P (BuildLevel, OutranksEveryOtherSourceAndNothingElseIsRead) {
  HobList  Hobs;

  if (GetParam ().WithConfigurationTable) {
    Hobs.Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_INFO)).End ();
    PublishHobList (Hobs);
  }

  SetEfiDebug (Fw, LittleEndian64 (DEBUG_VERBOSE));

  EXPECT_EQ (Start (), EFI_SUCCESS);

  EXPECT_TRUE (mDebugLevelSettled);
  EXPECT_EQ (GetDebugPrintErrorLevel (), kBuildLevel);
  EXPECT_EQ (VariableReads (), 0u);
  EXPECT_TRUE (Fw.TplCalls ().empty ());
  EXPECT_TRUE (TheBus ().Log ().empty ());

  auto   *Mask = static_cast<EFI_DEBUG_MASK_PROTOCOL *>(Fw.InterfaceOn (Image, gEfiDebugMaskProtocolGuid));
  UINTN  Reported = 0;

  ASSERT_NE (Mask, nullptr);
  EXPECT_EQ (Mask->GetDebugMask (Mask, &Reported), EFI_SUCCESS);
  EXPECT_EQ (Reported, UINTN (kBuildLevel));
}

const BuildLevelCase  kBuildLevelCases[] = {
  { "OverDebugLevelHob",              true  },
  { "OverPresetWithoutConfiguration", false },
};

INSTANTIATE_TEST_SUITE_P (
  Sources,
  BuildLevel,
  ::testing::ValuesIn (kBuildLevelCases),
  [](const ::testing::TestParamInfo<BuildLevelCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (DebugLevelPolicyFixture, QueryBeforeConstructorReturnsBuildLevel) {
  EXPECT_EQ (GetDebugPrintErrorLevel (), kBuildLevel);
  EXPECT_EQ (mCurrentDebugLevel, 0u);
  EXPECT_FALSE (mDebugLevelSettled);
}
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
