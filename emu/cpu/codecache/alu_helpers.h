// SPDX-License-Identifier: GPL-2.0-or-later
// The flag-computing arithmetic of the code-block cache's code generator: one operation without
// arguments per x86 arithmetic, logic, shift, rotate or multiply operation and width. Each works
// on the operands of the global CodeBlockCache instance (destination, source, flags, second
// source) and does nothing while there is none. The flag rules are the interpreter's
// (x86_flags.h), except for SHLD and SHRD, which keep their own: OF is CF XOR the result's top
// bit (SHLD) or the result's top two bits XORed (SHRD), and a word shifted by 17 to 31 ORs in the
// destination shifted the other way.
#pragma once

namespace emu {

void AluAdd8();
void AluAdd16();
void AluAdd32();
void AluAdc8();
void AluAdc16();
void AluAdc32();
void AluAnd8();
void AluAnd16();
void AluAnd32();
void AluXor8();
void AluXor16();
void AluXor32();
void AluOr8();
void AluOr16();
void AluOr32();
void AluSbb8();
void AluSbb16();
void AluSbb32();
void AluSub8();
void AluSub16();
void AluSub32();
// CMP and TEST store nothing but the flags.
void AluCmp8();
void AluCmp16();
void AluCmp32();
void AluTest8();
void AluTest16();
void AluTest32();
void AluInc8();
void AluInc16();
void AluInc32();
void AluDec8();
void AluDec16();
void AluDec32();
void AluNeg8();
void AluNeg16();
void AluNeg32();
void AluRol8();
void AluRol16();
void AluRol32();
void AluRor8();
void AluRor16();
void AluRor32();
void AluRcl8();
void AluRcl16();
void AluRcl32();
void AluRcr8();
void AluRcr16();
void AluRcr32();
void AluShl8();
void AluShl16();
void AluShl32();
void AluShr8();
void AluShr16();
void AluShr32();
void AluSar8();
void AluSar16();
void AluSar32();
// The double-width product goes to the destination (16, 32 or 64 bits).
void AluMul8();
void AluMul16();
void AluMul32();
void AluImul8();
void AluImul16();
void AluImul32();
// The count is the second source's first byte.
void AluShld16();
void AluShld32();
void AluShrd16();
void AluShrd32();

}  // namespace emu
