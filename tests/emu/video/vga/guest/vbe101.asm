; SPDX-License-Identifier: GPL-2.0-or-later
; VBE mode 101h (640x480, 256 colours) through INT 10h AX=4F02h, DAC entry 1 made bright red,
; window A moved to bank 1 with AX=4F05h and colour 1 written at A000:0000, which is byte 65536 of
; the picture: pixel (256, 102). Reports AH of the mode set, the bank read back with BH=1, then
; FFh.
bits 16
org 0
%include "guest.inc"
        start
        vbe101_red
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
        pixel_done
