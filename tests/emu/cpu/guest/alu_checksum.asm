; SPDX-License-Identifier: GPL-2.0-or-later
; A checksum over the ALU, rotate, INC/DEC, stack and conditional-jump instructions; ends on a
; conditional jump to itself with the result in AX (and BX).
bits 16
        xor     ax, ax
        xor     cx, cx
        add     cx, 100
.next:  add     ax, cx
        rol     ax, 1
        xor     ax, 0x5A5A
        adc     ax, 3
        sbb     ax, 1
        dec     cx
        jnz     .next
        push    ax
        pop     bx
        cmp     bx, ax
.done:  jz      .done
