; SPDX-License-Identifier: GPL-2.0-or-later
; VBE mode 101h (640x480, 256 colours) through INT 10h AX=4F02h, DAC entry 1 made bright red,
; window A moved to bank 1 with AX=4F05h and colour 1 written at A000:0000, which is byte 65536 of
; the picture: pixel (256, 102). Reports AH of the mode set, the bank read back with BH=1, then
; FFh.
bits 16
org 0
        cli
        push    cs
        pop     ds
        mov     ax, 9000h
        mov     ss, ax
        mov     sp, 0FFFEh
        mov     ax, 4F02h
        mov     bx, 0101h
        int     10h
        mov     al, ah
        out     0E9h, al
        mov     dx, 3C8h
        mov     al, 1
        out     dx, al
        inc     dx
        mov     al, 3Fh
        out     dx, al
        xor     al, al
        out     dx, al
        out     dx, al
        mov     ax, 4F05h
        xor     bx, bx
        mov     dx, 1
        int     10h
        mov     ax, 4F05h
        mov     bx, 0100h
        xor     dx, dx
        int     10h
        mov     al, dl
        out     0E9h, al
        mov     ax, 0A000h
        mov     es, ax
        mov     byte [es:0], 1
        mov     al, 0FFh
        out     0E9h, al
.done:  jmp     .done
