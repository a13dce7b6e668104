; SPDX-License-Identifier: GPL-2.0-or-later
; A boot sector that tells the processor and the coprocessor apart as DOS-era detection routines
; do, and halts with what each concluded at 0000:0500 (then AAh at 0000:0504 when all ran):
;   [0500] PUSH SP pushes SP after the decrement:       88h 8086 class, 28h later
;   [0501] SHL AX,CL with CL = 33 shifts by all of 33:  88h 8086 class, 18h 186 or later
;   [0502] FLAGS bits 12-15 stay set after POPF of 0:   88h 8086 class, 28h later
;   [0503] the control word after FNINIT:               87h 8087 (03FFh), 28h 287 or later
;                                                       (037Fh), 00h no coprocessor
        cpu 8086
        bits 16
        org 7C00h
%include "boot.inc"

RESULT  equ 0500h
DONE    equ 0504h
CONTROL equ 0506h

CLASS_8086 equ 88h

start:  boot_start
        mov byte [DONE], 0

        ; PUSH SP: the 8086 pushes the decremented SP, the 286 and later the old one.
        mov al, CLASS_8086
        push sp
        pop bx
        cmp bx, sp
        jne .pushed
        mov al, 28h
.pushed:
        mov [RESULT], al

        ; SHL by 33: the 186 and later mask the count to 5 bits (a shift by 1).
        mov al, CLASS_8086
        mov bx, 1
        mov cl, 33
        shl bx, cl
        jz .shifted
        mov al, 18h
.shifted:
        mov [RESULT + 1], al

        ; POPF of 0: bits 12-15 read back set on the 8086, clear on the 286 in real mode.
        mov al, CLASS_8086
        xor bx, bx
        push bx
        popf
        pushf
        pop bx
        and bx, 0F000h
        cmp bx, 0F000h
        je .flags
        mov al, 28h
.flags:
        mov [RESULT + 2], al

        ; FNINIT, then FNSTCW: 03FFh on an 8087, 037Fh on later units; nothing stored without
        ; a coprocessor.
        mov word [CONTROL], 0A5A5h
        fninit
        fnstcw [CONTROL]
        xor al, al
        cmp word [CONTROL], 03FFh
        jne .not8087
        mov al, 87h
        jmp .fpu
.not8087:
        cmp byte [CONTROL + 1], 03h
        jne .fpu
        mov al, 28h
.fpu:
        mov [RESULT + 3], al

        mov byte [DONE], 0AAh
halt:   cli
        hlt
        jmp halt

        times 510 - ($ - $$) db 0
        dw 0AA55h
