; SPDX-License-Identifier: GPL-2.0-or-later
; The two-byte instructions of the 386 and later models in real mode, with operand-size and
; address-size prefixes, as a DOS program uses them. Loaded at 1000:0100 with SS 2000h, DS = CS;
; each result is stored at results, the program's last 100 bytes, + its slot (four bytes each).
; When the byte p6 (at 1000:0102) is not 0 the instructions of the later classes run too. Ends on
; HLT.
bits 16
org 0x100

        jmp     short start
p6:     db      0
start:  cli
        push    cs
        pop     ds
        mov     sp, 0xFFF0
        ; MOVZX, MOVSX
        movzx   eax, byte [byte80]
        mov     [results + 0], eax
        movsx   ecx, byte [byte80]
        mov     [results + 4], ecx
        movsx   dx, byte [byte80]
        mov     [results + 8], dx
        ; 32-bit addressing: [EBX + ECX * 4 + disp]
        mov     ebx, table
        mov     ecx, 2
        mov     eax, [ebx + ecx * 4 + 4]
        mov     [results + 12], eax
        ; SHLD, SHRD
        mov     eax, 0x12345678
        mov     edx, 0x9ABCDEF0
        shld    eax, edx, 8
        mov     [results + 16], eax
        mov     cl, 12
        shrd    eax, edx, cl
        mov     [results + 20], eax
        ; Bit tests: BT by register with a negative offset, BTS by immediate.
        mov     ax, -1
        bt      word [bitmap + 2], ax       ; bit 15 of the word at bitmap
        setc    byte [results + 24]
        bts     dword [bitmap], 33          ; bit 1
        mov     eax, [bitmap]
        mov     [results + 28], eax
        ; BSF, BSR, IMUL
        mov     edx, 0x00F00000
        bsf     eax, edx
        mov     [results + 32], eax
        bsr     ax, dx                    ; DX = 0: ZF, AX kept
        setz    byte [results + 36]
        mov     ecx, -3
        imul    ecx, [table + 4]          ; -3 * 2
        mov     [results + 40], ecx
        ; Near conditional jumps, taken and not
        xor     eax, eax
        jz      near .taken
        mov     eax, 0xBAD
.taken: jnz     near .skip
        or      eax, 0x600D
.skip:  mov     [results + 44], eax
        ; PUSH FS, POP GS with a 32-bit operand size; LFS with a 32-bit offset
        mov     ax, 0x4321
        mov     fs, ax
        o32 push fs
        o32 pop gs
        mov     [results + 48], gs
        lfs     esi, [farptr]
        mov     [results + 52], esi
        mov     [results + 56], fs
        cmp     byte [p6], 0
        je      near done

        ; The later classes.
        xor     eax, eax
        cpuid
        mov     [results + 60], ebx
        mov     [results + 64], edx
        mov     [results + 68], ecx
        mov     eax, 5
        mov     ecx, 7
        cmp     eax, 5
        cmove   ecx, eax
        mov     [results + 72], ecx
        mov     al, 0x11
        mov     bl, 0x99
        cmpxchg [byte11], bl              ; equal: stores BL
        mov     al, [byte11]
        mov     [results + 76], al
        mov     eax, 0x01020304
        bswap   eax
        mov     [results + 80], eax
        mov     ecx, 5
        xadd    [table], ecx              ; table[0] = 1: ECX = 1, table[0] = 6
        mov     [results + 84], ecx
        mov     eax, [table]
        mov     [results + 88], eax
        mov     edx, 0
        mov     eax, 1
        mov     ecx, 0xAAAA
        mov     ebx, 0xBBBB
        cmpxchg8b [qword1]
        mov     eax, [qword1]
        mov     [results + 92], eax
        rdtsc
        mov     esi, eax
        rdtsc
        sub     eax, esi
        mov     [results + 96], eax
done:   hlt

byte80: db      0x80
byte11: db      0x11
        align   4
table:  dd      1, 2, 3, 4
bitmap: dd      0x00008000, 0
farptr: dd      0x89ABCDEF
        dw      0x5000
        align   8
qword1: dq      1
        align   16
results:
        times   100 db 0
