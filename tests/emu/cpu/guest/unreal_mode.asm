; SPDX-License-Identifier: GPL-2.0-or-later
; "Unreal" mode on a 386, as DOS programs build it: load a GDT, set PE, load DS, ES and SS with
; 4 GB segments, store what LAR, LSL and VERR answer, clear PE, then read through a 32-bit
; address in real mode, which the 4 GB limit kept from protected mode allows. Loaded at
; 1000:0100 with SS 2000h; the results go to linear 500h-50Fh; ends on HLT.
bits 16
org 0x100

        cli
        push    cs
        pop     ds
        lgdt    [gdtr]
        mov     eax, cr0
        or      al, 1
        mov     cr0, eax
        mov     ax, DATA
        mov     ds, ax
        mov     es, ax
        mov     ax, STACK
        mov     ss, ax
        mov     bx, GATE | 3
        lar     eax, bx
        mov     [0x500], eax
        mov     bx, DATA
        lsl     ecx, bx
        mov     [0x504], ecx
        mov     bx, CODE | 3
        verr    bx
        pushf
        pop     word [0x508]
        mov     eax, cr0
        and     al, 0xFE
        mov     cr0, eax
        xor     ax, ax
        mov     ds, ax
        mov     eax, [dword 0x12345]
        mov     [0x50C], eax
        hlt

gdtr:   dw      gdt_end - gdt - 1
        dd      0x12340

; The GDT at linear 12340h (offset 2240h of the program, loaded at 10100h).
        times   0x2240 - ($ - $$) db 0
gdt:    dq      0
DATA    equ     $ - gdt
        dw      0xFFFF, 0                       ; flat 4 GB data, writable
        db      0, 0x93, 0xCF, 0
STACK   equ     $ - gdt
        dw      0xFFFF, 0                       ; 4 GB stack at 20000h, 16-bit, accessed bit clear
        db      2, 0x92, 0x8F, 0
GATE    equ     $ - gdt
        dw      0x1234, CODE                    ; 386 call gate, DPL 3
        db      0, 0xEC, 0, 0
CODE    equ     $ - gdt
        dw      0xFFFF, 0                       ; readable conforming code, DPL 0
        db      1, 0x9E, 0, 0
gdt_end:
