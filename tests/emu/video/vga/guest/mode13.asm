; SPDX-License-Identifier: GPL-2.0-or-later
; Mode 13h through INT 10h: two pixels at row 10, a diagonal of colours 84h down to 21h from the
; top left corner; reports the pixel at (5, 10) read back through the window, then FFh.
bits 16
org 0
%include "guest.inc"
        start
        mov     ax, 0013h
        int     10h
        mov     ax, 0A000h
        mov     es, ax
        mov     byte [es:320*10+5], 0Fh
        mov     byte [es:320*10+6], 14h
        mov     al, [es:320*10+5]
        out     0E9h, al
        mov     cx, 100
        xor     di, di
.line:  mov     al, cl
        add     al, 20h
        mov     [es:di], al
        add     di, 321
        loop    .line
        finish
