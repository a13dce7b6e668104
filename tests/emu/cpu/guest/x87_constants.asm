; SPDX-License-Identifier: GPL-2.0-or-later
; x87 results for comparison with the host's long double, written from DS:0000: the qword 1 + pi;
; the ten-byte constants FLDPI, FLDL2T, FLDL2E, FLDLG2, FLDLN2 at 10h-50h; the quotient of the
; qwords at 60h and 68h at 70h; the square root of the dword integer at 80h at 90h. Ends on a jump
; to itself.
bits 16
        fld1
        fldpi
        faddp   st1, st0
        fstp    qword [0x00]
        fldpi
        fstp    tword [0x10]
        fldl2t
        fstp    tword [0x20]
        fldl2e
        fstp    tword [0x30]
        fldlg2
        fstp    tword [0x40]
        fldln2
        fstp    tword [0x50]
        fld     qword [0x60]
        fdiv    qword [0x68]
        fstp    tword [0x70]
        fild    dword [0x80]
        fsqrt
        fstp    tword [0x90]
.done:  jmp     .done
