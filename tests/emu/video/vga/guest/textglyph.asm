; SPDX-License-Identifier: GPL-2.0-or-later
; Mode 03h, then plane 2 opened (map mask 04h, sequential memory, read map 2, graphics window at
; A0000h) to write the glyph of character 80h at A000:1000h (32 rows per glyph): a frame of
; 8 x 8. Mode 03h's registers are restored and the screen is filled with 80h in attribute 1Eh.
bits 16
org 0
%include "guest.inc"
        start
        cld
        mov     ax, 0003h
        int     10h
        mov     dx, 3C4h
        mov     ax, 0402h
        out     dx, ax
        mov     ax, 0704h
        out     dx, ax
        mov     dx, 3CEh
        mov     ax, 0204h
        out     dx, ax
        mov     ax, 0005h
        out     dx, ax
        mov     ax, 0406h
        out     dx, ax
        mov     ax, 0A000h
        mov     es, ax
        mov     di, 1000h
        mov     al, 0FFh
        stosb
        mov     cx, 6
        mov     al, 81h
        rep stosb
        mov     al, 0FFh
        stosb
        mov     dx, 3C4h
        mov     ax, 0302h
        out     dx, ax
        mov     ax, 0204h
        out     dx, ax
        mov     dx, 3CEh
        mov     ax, 0004h
        out     dx, ax
        mov     ax, 1005h
        out     dx, ax
        mov     ax, 0E06h
        out     dx, ax
        mov     ax, 0B800h
        mov     es, ax
        xor     di, di
        mov     ax, 1E80h
        mov     cx, 2000
        rep stosw
        finish
