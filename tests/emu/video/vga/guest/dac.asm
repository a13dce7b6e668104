; SPDX-License-Identifier: GPL-2.0-or-later
; DAC entries 40h and 41h written through 3C8h/3C9h, read back through 3C7h/3C9h; reports the six
; components, the state register, the write index and FFh.
bits 16
org 0
%include "guest.inc"
        cli
        push    cs
        pop     ds
        mov     dx, 3C8h
        mov     al, 40h
        out     dx, al
        inc     dx
        mov     si, colours
        mov     cx, 6
.write: lodsb
        out     dx, al
        loop    .write
        mov     dx, 3C7h
        mov     al, 40h
        out     dx, al
        mov     dx, 3C9h
        mov     cx, 6
.read:  in      al, dx
        out     0E9h, al
        loop    .read
        mov     dx, 3C7h
        in      al, dx
        out     0E9h, al
        inc     dx
        in      al, dx
        out     0E9h, al
        finish
colours db 3Fh, 20h, 05h, 0C5h, 01h, 02h
