; SPDX-License-Identifier: GPL-2.0-or-later
; Mode X: mode 13h unchained (sequencer memory mode 06h, CRTC underline 00h, mode control E3h),
; all planes cleared, then colour 0Ch into plane 1 at address 80 x 3 + 2, that is pixel (9, 3).
; The register writes are word OUTs, which the card takes as two byte writes.
bits 16
org 0
%include "guest.inc"
        start
        mov     ax, 0013h
        int     10h
        mov     dx, 3C4h
        mov     ax, 0604h
        out     dx, ax
        mov     dx, 3D4h
        mov     ax, 0014h
        out     dx, ax
        mov     ax, 0E317h
        out     dx, ax
        mov     dx, 3C4h
        mov     ax, 0F02h
        out     dx, ax
        mov     ax, 0A000h
        mov     es, ax
        xor     di, di
        xor     ax, ax
        mov     cx, 8000h
        cld
        rep stosw
        mov     ax, 0202h
        out     dx, ax
        mov     byte [es:80*3+2], 0Ch
        finish
