/** @file
  IoLib instance for host tests: every port and MMIO access goes to the
  modelled bus instead of the hardware.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/Bus.h>

extern "C" {
  #include <Base.h>
  #include <Library/IoLib.h>
}

using PlatformModel::Space;
using PlatformModel::TheBus;

namespace {
// Routes IoLib port and MMIO accesses to the modelled bus. BusRead and BusWrite turn an access
// into one bus call with the width taken from the integer type, and the HOST_IO_LIB_WIDTH macro
// builds the exported C functions for one space and width on top of them. Its read-modify-write
// functions do one read followed by one write through the primitive accessors of the same width,
// so the bus sees the accesses that a driver would make on hardware. The bit-field functions also
// use FieldMask to confine their changes to the chosen bits.
template<typename T>
T
BusRead (
  Space  Where,
  UINTN  Address
  )
{
  // The width is passed in bytes, so a 16-bit read asks for 2. The cast narrows the bus result to
  // the type of the accessor.
  return static_cast<T>(TheBus ().Read (Where, Address, sizeof (T)));
}

// Returns the value that was passed in, without reading the register back. The Or, And and
// bit-field functions hand this result on, so they report what they wrote, even if the modelled
// device stores something else.
template<typename T>
T
BusWrite (
  Space  Where,
  UINTN  Address,
  T      Value
  )
{
  TheBus ().Write (Where, Address, sizeof (T), Value);
  return Value;
}

// Builds a mask with ones from StartBit to EndBit, both included. Callers must keep StartBit at or
// below EndBit, and EndBit within the width of T; nothing here checks this, and an EndBit above 63
// would make the shift count wrap.
template<typename T>
constexpr T
FieldMask (
  UINTN  StartBit,
  UINTN  EndBit
  )
{
  // The first term keeps the bits up to EndBit, the second removes those below StartBit. For bits
  // 4 to 7 that is 0xFF & ~0xF = 0xF0. Shifting right by 63 - EndBit lets the full field 0 to 63
  // work with a shift of 0, where building it from a width would need an undefined shift by 64.
  return static_cast<T>((~0ULL >> (63 - EndBit)) & ~((1ULL << StartBit) - 1));
}
}  // namespace

//
// Primitive accessors, then the read-modify-write family built on them,
// for both spaces and every width, as the IoLib class declares them.
//
#define HOST_IO_LIB_WIDTH(Prefix, Where, Bits)                                                       \
  extern "C" UINT##Bits EFIAPI Prefix##Read##Bits (IN UINTN Address)                                 \
  {                                                                                                  \
    return BusRead<UINT##Bits>(Where, Address);                                                      \
  }                                                                                                  \
  extern "C" UINT##Bits EFIAPI Prefix##Write##Bits (IN UINTN Address, IN UINT##Bits Value)           \
  {                                                                                                  \
    return BusWrite<UINT##Bits>(Where, Address, Value);                                              \
  }                                                                                                  \
  extern "C" UINT##Bits EFIAPI Prefix##Or##Bits (IN UINTN Address, IN UINT##Bits OrData)             \
  {                                                                                                  \
    return Prefix##Write##Bits (Address, static_cast<UINT##Bits>(Prefix##Read##Bits (Address) | OrData)); \
  }                                                                                                  \
  extern "C" UINT##Bits EFIAPI Prefix##And##Bits (IN UINTN Address, IN UINT##Bits AndData)           \
  {                                                                                                  \
    return Prefix##Write##Bits (Address, static_cast<UINT##Bits>(Prefix##Read##Bits (Address) & AndData)); \
  }                                                                                                  \
  extern "C" UINT##Bits EFIAPI Prefix##AndThenOr##Bits (                                             \
    IN UINTN Address, IN UINT##Bits AndData, IN UINT##Bits OrData)                                   \
  {                                                                                                  \
    return Prefix##Write##Bits (                                                                     \
             Address, static_cast<UINT##Bits>((Prefix##Read##Bits (Address) & AndData) | OrData));   \
  }                                                                                                  \
  extern "C" UINT##Bits EFIAPI Prefix##BitFieldRead##Bits (                                          \
    IN UINTN Address, IN UINTN StartBit, IN UINTN EndBit)                                            \
  {                                                                                                  \
    return static_cast<UINT##Bits>(                                                                  \
             (Prefix##Read##Bits (Address) & FieldMask<UINT##Bits>(StartBit, EndBit)) >> StartBit);  \
  }                                                                                                  \
  extern "C" UINT##Bits EFIAPI Prefix##BitFieldWrite##Bits (                                         \
    IN UINTN Address, IN UINTN StartBit, IN UINTN EndBit, IN UINT##Bits Value)                       \
  {                                                                                                  \
    UINT##Bits  Mask = FieldMask<UINT##Bits>(StartBit, EndBit);                                      \
    return Prefix##Write##Bits (                                                                     \
             Address,                                                                                \
             static_cast<UINT##Bits>((Prefix##Read##Bits (Address) & ~Mask) | ((Value << StartBit) & Mask))); \
  }                                                                                                  \
  extern "C" UINT##Bits EFIAPI Prefix##BitFieldOr##Bits (                                            \
    IN UINTN Address, IN UINTN StartBit, IN UINTN EndBit, IN UINT##Bits OrData)                      \
  {                                                                                                  \
    UINT##Bits  Mask = FieldMask<UINT##Bits>(StartBit, EndBit);                                      \
    return Prefix##Write##Bits (                                                                     \
             Address, static_cast<UINT##Bits>(Prefix##Read##Bits (Address) | ((OrData << StartBit) & Mask))); \
  }                                                                                                  \
  extern "C" UINT##Bits EFIAPI Prefix##BitFieldAnd##Bits (                                           \
    IN UINTN Address, IN UINTN StartBit, IN UINTN EndBit, IN UINT##Bits AndData)                     \
  {                                                                                                  \
    UINT##Bits  Mask = FieldMask<UINT##Bits>(StartBit, EndBit);                                      \
    return Prefix##Write##Bits (                                                                     \
             Address,                                                                                \
             static_cast<UINT##Bits>(Prefix##Read##Bits (Address) & (((AndData << StartBit) & Mask) | ~Mask))); \
  }                                                                                                  \
  extern "C" UINT##Bits EFIAPI Prefix##BitFieldAndThenOr##Bits (                                     \
    IN UINTN Address, IN UINTN StartBit, IN UINTN EndBit, IN UINT##Bits AndData, IN UINT##Bits OrData) \
  {                                                                                                  \
    UINT##Bits  Mask = FieldMask<UINT##Bits>(StartBit, EndBit);                                      \
    UINT##Bits  Old  = Prefix##Read##Bits (Address);                                                 \
    return Prefix##Write##Bits (                                                                     \
             Address,                                                                                \
             static_cast<UINT##Bits>((Old & (((AndData << StartBit) & Mask) | ~Mask)) | ((OrData << StartBit) & Mask))); \
  }

// Each use defines ten functions, so the names built from prefix and width must match the IoLib
// declarations. As an example, take bits 4 to 7 of an 8-bit register, mask 0xF0. BitFieldWrite8 of
// 0xA over 0x35 keeps 0x05 and adds 0xA0, giving 0xA5; a value of 0x1A gives the same, since the
// mask cuts off what does not fit the field. BitFieldAnd8 with 0x3 on 0xF5 ANDs with 0x3F and
// gives 0x35: the bits outside the field are ones in the operand, so they survive.
HOST_IO_LIB_WIDTH (Io, Space::Io, 8)
HOST_IO_LIB_WIDTH (Io, Space::Io, 16)
HOST_IO_LIB_WIDTH (Io, Space::Io, 32)
HOST_IO_LIB_WIDTH (Io, Space::Io, 64)
HOST_IO_LIB_WIDTH (Mmio, Space::Mmio, 8)
HOST_IO_LIB_WIDTH (Mmio, Space::Mmio, 16)
HOST_IO_LIB_WIDTH (Mmio, Space::Mmio, 32)
HOST_IO_LIB_WIDTH (Mmio, Space::Mmio, 64)
